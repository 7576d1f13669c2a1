/*
 * Turns the command line into an Options value and, for commands run through the calculator
 * window, into a list of user actions. ParseOptions settles the operand counts and the command
 * name first; BuildScript relies on that when it indexes the arguments and looks up the button.
 * The files are opened only in BuildScript, so a usage error is found before any input is read.
 * fit is accepted here but has no script: it must not reach BuildScript.
 */
#include "tools/CliOptions.h"

#include "res/ResourceIds.h"
#include "tools/InputText.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

namespace cli {

namespace {

// Serves twice: ParseOptions takes its keys as the known commands, BuildScript takes the button to
// press from it. A name added here is therefore accepted and runnable at once. fit, perf and
// random are not in it, as both functions must deal with them before the lookup.
const std::map<std::string, int>& CommandButtons()
{
    // Built on the first call and shared from then on, so it does not depend on the order in which
    // static objects are initialized.
    static const std::map<std::string, int> buttons = {
        {"add", IDC_MATRIX_ADD},
        {"sub", IDC_MATRIX_SUBTRACT},
        {"mul", IDC_MATRIX_MULTIPLY},
        {"transpose", IDC_MATRIX_TRANSPOSE},
        {"inverse", IDC_MATRIX_INVERSE},
        {"det", IDC_MATRIX_DETERMINANT},
        {"triangular", IDC_MATRIX_TRIANGULARIZE},
        {"lu", IDC_MATRIX_LU},
        {"lsq", IDC_LEAST_SQUARES},
    };
    return buttons;
}

// "-" (standard input) and negative numbers ("-3", "-0.5", "-.5") are
// operands, not options.
bool IsOperand(const std::string& arg)
{
    // The size test comes first, so that arg[1] below is there to read; an empty argument and "-"
    // both end here as operands.
    if (arg.size() < 2 || arg[0] != '-') return true;
    // In "-.5" the character to judge is the 5 behind the point. A bare "-." keeps the point and
    // fails the digit test, so it counts as an option. Only this one character is judged: "-3x"
    // passes as an operand.
    const char next = arg[1] == '.' && arg.size() > 2 ? arg[2] : arg[1];
    return next >= '0' && next <= '9';
}

}  // namespace

// The command names and exit statuses are written out by hand here, so a change to CommandButtons
// or ExitStatus has to be repeated in this text.
const char* UsageText()
{
    return "usage: veltrane-cli [--json] [--] COMMAND [ONE [TWO]]\n"
           "       veltrane-cli [--json] [--quiet] [--format F] [--block B] fit X Y\n"
           "       veltrane-cli [--json] [--] perf M N\n"
           "       veltrane-cli [--json] [--] random M N\n"
           "       veltrane-cli -h | --help | -v | --version\n"
           "\n"
           "Runs the calculator window without a display, as a user would.\n"
           "COMMAND is one of add, sub, mul, transpose, inverse, det, triangular,\n"
           "lu, lsq: file ONE goes into matrix one, file TWO into matrix two\n"
           "(\"-\" reads standard input; an omitted file leaves the field empty),\n"
           "then the command's button is pressed.\n"
           "perf M N types M and N into the performance test and starts it.\n"
           "random M N writes M x N random digits to develop.txt here.\n"
           "\n"
           "fit X Y fits y = b0 + b1 x1 + ... + bn xn as lsq does, bit for bit, to\n"
           "data in files of any length: X holds one observation per row, the\n"
           "first column of Y its y. The files are read twice, B observations at\n"
           "a time (by default about 32 MiB of X), never whole: the memory is\n"
           "about 8 x (5 (n+1)^2 + 2 B (n + c)) bytes (c: Y's columns; 8 B n more\n"
           "for .npy in Fortran order, the text of B rows for text and CSV) +\n"
           "48 MiB of kernel scratch, whatever the number of observations m.\n"
           "Prints what lsq prints; a fault of a file\n"
           "(unreadable, ragged, cut short, another row count in Y, changed\n"
           "while read) names the file and the row, prints nothing on standard\n"
           "output and exits with 2.\n"
           "  --format F  text, csv or npy for both files; by default .npy and\n"
           "              .csv by their extension, anything else text: the\n"
           "              calculator's text form (fields split at blanks, each\n"
           "              read as an edit reads it; a tab in a row is a fault)\n"
           "              csv: commas, an optional header line, '#' comments\n"
           "              npy: float64 little-endian, C or Fortran order, v1-v3\n"
           "  --block B   B observations per block\n"
           "  --quiet     no progress line (shown only when standard error is a\n"
           "              terminal)\n"
           "  --json      lsq's object without \"edits\", with \"observations\"\n"
           "\n"
           "Output: the result field, line breaks as \\n (perf prints the time\n"
           "first); each message box on standard error as 'caption: text'.\n"
           "A UTF-8 byte-order mark at the start of a file is skipped.\n"
           "Negative numbers are operands; after \"--\" every argument is one.\n"
           "--json: one object on standard output: \"result\" (the result field),\n"
           "\"edits\" (every field by its number), \"messages\" (each box), and\n"
           "\"matrix\": {\"rows\", \"columns\", \"values\"} row by row, each value the\n"
           "shortest number that reads back as the same double (\"inf\", \"-inf\",\n"
           "\"nan\" as strings), or null when the command computed none; lu gives\n"
           "\"factors\": {\"lower\", \"upper\"} instead.\n"
           "\n"
           "Exit status:\n"
           "  0  no message box\n"
           "  1  at least one message box\n"
           "  2  usage error, or a file that cannot be read (missing, not\n"
           "     permitted, a directory, a failing read, a closed standard input)\n"
           "  3  out of memory: the window's out-of-memory message on standard error\n"
           "  4  standard output could not be written (a full disk, a closed pipe):\n"
           "     a message on standard error; this status goes before all others\n"
           "  5  any other failure, with a message on standard error\n";
}

// One pass over argv fills options; checks that need the whole line, such as operand counts, wait
// until the loop is over. Options may therefore stand before or after the command, and a repeated
// --format or --block takes its last value. After false, options may be partly filled.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    bool operandsOnly = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --format F, --format=F, --block B, --block=B
        std::string value;
        // rfind with position 0 can match only at the start, so it is a prefix test. After "--"
        // both flags stay false and the argument falls through to the operands.
        const bool format = !operandsOnly && (arg == "--format" || arg.rfind("--format=", 0) == 0);
        const bool block = !operandsOnly && (arg == "--block" || arg.rfind("--block=", 0) == 0);
        if (format || block) {
            // "--block=64" gives the value "64". "--block=" gives an empty value, which the checks
            // below refuse, rather than taking the next argument.
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < argc) {
                // Steps over the value so that the loop does not see it again. Whatever follows is
                // taken, even something that looks like an option: "--format --json" is refused as
                // an unknown format.
                value = argv[++i];
            } else {
                error = arg + " needs a value";
                return false;
            }
        }
        if (format) {
            // FormatFor depends on this check: any format it does not recognise is taken to mean
            // that none was given.
            if (value != "text" && value != "csv" && value != "npy") {
                error = "unknown format " + value + " (text, csv or npy)";
                return false;
            }
            options.format = value;
        } else if (block) {
            char* end = nullptr;
            // strtol reports overflow through errno but never resets it, so an older error would
            // otherwise refuse a good number.
            errno = 0;
            const long rows = std::strtol(value.c_str(), &end, 10);
            // For "64k" end stops at the k, so trailing characters are refused; a number too large
            // for long sets errno. The lower limit of 1 keeps 0 free to mean that no block size
            // was given.
            if (value.empty() || *end != '\0' || errno != 0 || rows < 1 || rows > (1L << 30)) {
                error = "--block needs a whole number of observations from 1 to 2^30";
                return false;
            }
            options.blockRows = rows;
        } else if (!operandsOnly && arg == "--quiet")
            options.quiet = true;
        else if (!operandsOnly && arg == "--")
            operandsOnly = true;
        else if (!operandsOnly && arg == "--json")
            options.json = true;
        else if (!operandsOnly && (arg == "--help" || arg == "-h"))
            options.help = true;
        else if (!operandsOnly && (arg == "--version" || arg == "-v"))
            options.version = true;
        else if (!operandsOnly && !IsOperand(arg)) {
            error = "unknown option " + arg;
            return false;
        } else if (options.command.empty())
            options.command = arg;
        else
            options.arguments.push_back(arg);
    }
    // Help and version need no command, so they leave before the checks on it. A fault met in the
    // loop, such as an unknown option, still comes first.
    if (options.help || options.version) return true;
    if (options.command.empty()) {
        error = "no command given";
        return false;
    }
    // Handled ahead of the next check, which refuses the options that belong to fit alone.
    if (options.command == "fit") {
        if (options.arguments.size() != 2) {
            error = "fit needs the files X and Y";
            return false;
        }
        for (const std::string& name : options.arguments)
            if (name == "-") {
                error = "fit reads its files twice: standard input cannot be one";
                return false;
            }
        return true;
    }
    // The fields themselves tell whether an option was used: an accepted format is never empty and
    // an accepted block size is at least 1.
    if (!options.format.empty() || options.blockRows != 0 || options.quiet) {
        error = "--format, --block and --quiet are options of fit";
        return false;
    }
    // M and N stay text: nothing here checks that they are numbers, and BuildScript types them as
    // they were given.
    if (options.command == "perf" || options.command == "random") {
        if (options.arguments.size() != 2) {
            error = options.command + " needs M and N";
            return false;
        }
        return true;
    }
    // Guards the at() in BuildScript, which throws for a name that is not in the table.
    if (CommandButtons().count(options.command) == 0) {
        error = "unknown command " + options.command;
        return false;
    }
    // Fewer than two files is no error, even none: BuildScript leaves the fields without a file
    // empty.
    if (options.arguments.size() > 2) {
        error = "at most two files";
        return false;
    }
    return true;
}

// perf and random replace the script, the other commands append to it, so the caller should pass
// an empty one. When the second file cannot be read, the actions for the first are already in
// script.
bool BuildScript(const Options& options, std::vector<headless::Action>& script, std::string& error)
{
    using namespace headless;
    const std::vector<std::string>& args = options.arguments;
    if (options.command == "perf") {
        // Type names no field; only the Focus ahead of it does, so each pair has to stay together
        // and in this order.
        script = {Focus(IDC_ROW_COUNT), Type(args[0]), Focus(IDC_COLUMN_COUNT), Type(args[1]),
                  Click(IDC_PERFORMANCE_TEST)};
        return true;
    }
    if (options.command == "random") {
        script = {Menu(ID_EXTENDED_FEATURES), Focus(IDC_RANDOM_ROWS), Type(args[0]),
                  Focus(IDC_RANDOM_COLUMNS),  Type(args[1]),          Click(IDC_GENERATE_DATA)};
        return true;
    }
    // The first focus of each field clears its prompt; the file goes in after.
    const int edits[] = {IDC_MATRIX_ONE, IDC_MATRIX_TWO};
    // Both fields are visited whatever the number of files. With one file, k = 1 still focuses
    // matrix two, so its prompt is cleared and the field stays empty.
    for (std::size_t k = 0; k < 2; ++k) {
        script.push_back(Focus(edits[k]));
        if (k < args.size()) {
            std::string bytes;
            if (!ReadInputText(args[k], bytes, error)) return false;
            // An empty file, or one that holds only a byte-order mark, adds no Paste and so acts
            // like an omitted file.
            if (!bytes.empty()) script.push_back(Paste(std::move(bytes)));
        }
    }
    script.push_back(Click(CommandButtons().at(options.command)));
    return true;
}

}  // namespace cli
