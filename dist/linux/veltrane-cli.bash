# bash completion for veltrane-cli
_veltrane_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="add sub mul transpose inverse det triangular lu lsq perf random"
    local i command="" operands=0 dashdash=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --) dashdash=1 ;;
        --json | --help | -h | --version | -v) [[ $dashdash == 0 ]] || { [[ -z $command ]] && command=${COMP_WORDS[i]} || ((operands++)); } ;;
        *) if [[ -z $command ]]; then command=${COMP_WORDS[i]}; else ((operands++)); fi ;;
        esac
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* && $dashdash == 0 ]]; then
            COMPREPLY=($(compgen -W "--json --help --version --" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    case $command in
    perf | random) COMPREPLY=() ;;  # M and N: numbers
    add | sub | mul | transpose | inverse | det | triangular | lu | lsq)
        if ((operands < 2)); then
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
        fi
        ;;
    esac
}
complete -F _veltrane_cli veltrane-cli
