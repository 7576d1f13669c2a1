# bash completion for veltrane-cli
_veltrane_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="add sub mul transpose inverse det triangular lu lsq fit perf random"
    local i word command="" operands=0 dashdash=0 value=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $value == 1 ]]; then
            value=0  # the value of --format or --block
        elif [[ $dashdash == 0 && ($word == --format || $word == --block) ]]; then
            value=1
        elif [[ $dashdash == 0 && $word == -- ]]; then
            dashdash=1
        elif [[ $dashdash == 0 && $word == -?* && ! $word =~ ^-\.?[0-9] ]]; then
            :  # an option
        elif [[ -z $command ]]; then
            command=$word
        else
            ((operands++))
        fi
    done
    COMPREPLY=()
    if [[ $value == 1 ]]; then
        [[ ${COMP_WORDS[COMP_CWORD - 1]} == --format ]] && COMPREPLY=($(compgen -W "text csv npy" -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        if [[ $dashdash == 0 && $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--json --help --version --quiet --format --block --" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    case $command in
    add | sub | mul | transpose | inverse | det | triangular | lu | lsq | fit)
        if ((operands < 2)); then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
        ;;
    esac  # perf and random take numbers
}
complete -F _veltrane_cli veltrane-cli
