# bash completion for veltrane-cli
_veltrane_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="add sub mul transpose inverse det triangular lu lsq perf random"
    local i word command="" operands=0 dashdash=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $dashdash == 0 && $word == -- ]]; then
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
    if [[ -z $command ]]; then
        if [[ $dashdash == 0 && $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--json --help --version --" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    case $command in
    add | sub | mul | transpose | inverse | det | triangular | lu | lsq)
        if ((operands < 2)); then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
        ;;
    esac  # perf and random take numbers
}
complete -F _veltrane_cli veltrane-cli
