// Command-line options of the host tools: one table of options per program
// (the loader's options are a table that qzhost and qzagentd both add),
// parsed with getopt_long. A usage error is one line naming the option or
// argument and what it expects.
//
// To add an option, push a QzOption onto the program's table: its long
// name, a short letter or 0, the name of its value (null for a flag), the
// help text, and what to do with the value.
#ifndef QZOPTS_H
#define QZOPTS_H

#include <functional>
#include <string>
#include <vector>

struct QzOption {
    const char* name;   // long name, without the leading "--"
    char shortName;     // 0: none
    const char* arg;    // the value's name in help and errors ("FILE"); null for a flag
    const char* help;   // lines separated by '\n'
    // Takes the value (null for a flag). Returns "" when taken, else what
    // the value must be ("a number from 1 to 100").
    std::function<std::string(const char* value)> take;
};

typedef std::vector<QzOption> QzOptionTable;

// Parses args[0..] (the program's arguments without argv[0]) against the
// table. Options are taken in any order up to the first operand when
// stopAtOperand is set (the rest are operands then), everywhere otherwise;
// "--" ends the options. Operands are appended to `operands`. Returns false
// with the first usage error in `err` ("unknown option --x", "--trap-queue
// expects a number from 1 to 1000000, not 'abc'"); the arguments after an
// error are still read, so that `operands` shows the command.
bool qzParseOptions(const std::vector<std::string>& args, const QzOptionTable& table, bool stopAtOperand,
                    std::vector<std::string>& operands, std::string& err);

// The help lines of a table: "  -t, --timeout SECONDS  text", aligned.
std::string qzOptionHelp(const QzOptionTable& table);

// The common kinds of value.
std::function<std::string(const char*)> qzTakeText(std::string& out);
std::function<std::string(const char*)> qzTakeFlag(bool& out, bool value = true);
// A decimal integer from lo to hi.
std::function<std::string(const char*)> qzTakeInteger(long& out, long lo, long hi);
std::function<std::string(const char*)> qzTakeInteger(int& out, int lo, int hi);
// A number (fractions allowed) above 0 and at most hi.
std::function<std::string(const char*)> qzTakeSeconds(double& out, double hi);

// A decimal integer from lo to hi in `s`, the whole of it.
bool qzParseInteger(const std::string& s, long lo, long hi, long& out);

#endif
