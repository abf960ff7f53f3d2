#pragma once
// Looking at preferences files from outside the store: with libplist directly, and with Python's
// plistlib in a separate process, as another program on the machine would.

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelvary::testing {

// One value as plistlib sees it: its Python type name and a plain rendering (str as its text,
// int in decimal, bytes in hex, anything else as repr()).
struct PyValue {
    std::string type;
    std::string text;
    bool operator==(const PyValue&) const = default;
};

inline void PrintTo(const PyValue& v, std::ostream* os) {
    *os << v.type << " " << v.text;
}

struct PyPlist {
    bool binary = false;            // the file starts as a binary property list
    std::vector<std::string> keys;  // in the file's order
    std::map<std::string, PyValue> values;
};

// Loads path with plistlib; nothing when plistlib refuses it. Test failures are added when
// Python cannot be run.
std::optional<PyPlist> LoadWithPlistlib(const std::string& path);

// Writes path with plistlib from a Python dictionary expression (datetime is imported). The file
// is rewritten in place, as a simple program would: truncated and written through the same inode.
void WriteWithPlistlib(const std::string& path, const std::string& dict_expression, bool binary);
// The same for several files (path, expression) at once, with one Python process.
void WriteFilesWithPlistlib(const std::vector<std::pair<std::string, std::string>>& files,
                            bool binary);

// Writes path as plistlib writes a dictionary expression in binary form, with each Raw(b'...') of
// the expression instead under the ASCII string marker as its bytes, as a writer that takes "one
// byte per character" for ASCII does. plistlib refuses such a file; libplist reads the bytes as
// they are.
void WriteForeignPlist(const std::string& path, const std::string& dict_expression);

// Every top-level key of the file as libplist reads it, with its value rendered byte for byte
// (text with \xNN for any byte outside printable ASCII); nothing when libplist cannot parse it.
std::optional<std::map<std::string, std::string>> LibplistValues(const std::string& path);

// The top-level keys of the file as libplist reads them, in its order and with any repeats.
std::vector<std::string> LibplistKeys(const std::string& path);

// Whether libplist parses the bytes as a property list whose root is a dictionary.
bool ParsesAsDictionary(const std::string& bytes);

// A valid binary property list of a few keys, made with libplist.
std::string SmallBinaryPlist();

// Runs tests/settings/plistlib_files.py (the files plistlib writes for the store's tests, and the
// check of a rewritten file against its original) with the arguments: its exit status, and what it
// printed in *out.
int RunPlistlibFiles(const std::vector<std::string>& args, std::string* out);

// Reads a whole file; nothing when it cannot be opened.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace kelvary::testing
