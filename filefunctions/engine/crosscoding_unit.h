// Format conversion: every file of a list is handed to the configured encoder program, one
// process per file, writing a file of another format. The sources stay unchanged and no
// existing file is ever replaced: the encoder writes into a private folder inside the output
// folder, and the finished file is moved to its name only when that name is still free.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/termination.h"

// The items of a ";"-separated list of the encoder settings, as they stand (an empty piece
// gives an empty item; a final ";" gives no extra item). An empty or blank list gives none.
std::vector<std::string> encoderlistitems(const std::string &list);
// Index of the item equal to def (any case; a later equal item wins), else 0; -1 without items.
int encoderlistdefault(const std::vector<std::string> &items, const std::string &def);

// The optional switches of a run, each with its value when chosen (empty: not chosen).
struct RCrosscodingOption {
    std::string sw;     // the switch, e.g. "-b:a"
    std::string value;  // the value the user chose
};

// The command template of a run: program, fixed switches, input switches, then the chosen
// options in their order, then the output switches.
std::string crosscodingtemplate(const std::string &cmd, const std::string &frei,
                                const std::string &in,
                                const std::vector<RCrosscodingOption> &options,
                                const std::string &out);

// The output path of source: its extension replaced by "." + format (trimmed); with destdir,
// in that folder instead of the source's.
std::string crosscodingoutput(const std::string &source, const std::string &format,
                              const std::string &destdir);

// The output names taken during a run; shared by the workers.
class TCrosscodingNames {
public:
    // True when name was free and is now taken.
    bool take(const std::string &name);

private:
    std::mutex lock_;
    std::set<std::string> names_;
};

// Why a file was not converted.
enum class TCrosscodingResult { ok, sameasinput, nametaken, outputexists, failed, aborted };

struct RCrosscodingFile {
    TCrosscodingResult result = TCrosscodingResult::ok;
    std::string output;
    std::string errtext;   // the encoder's or the system's error text for `failed`
    std::string leftover;  // what of the private folder stayed and why; empty when it went
};

// Called by the removal of a private folder with the path of each folder in it (the private
// folder first) once the folder is held and checked, before its mode is changed or it is read.
using TPrivateFolderHook = std::function<void(const std::string &path)>;

// Removes a private folder of the conversion or the help with everything in it; a folder the
// encoder left without read, write or search permission is given it first. Never follows a
// link, never changes the mode of anything outside the folder and never enters another mount,
// also while a helper still running there swaps entries. Empty when the folder is gone (or was
// never there); otherwise what stays: the first entry that could not be removed, where it is now,
// with the reason, and the number of further ones in brackets. A folder nested deeper than the
// removal enters at once is moved up inside the private folder and removed from there.
std::string removeprivatefolder(const std::string &dir, const TPrivateFolderHook &hook = {});

// Converts one file with the template ("%i" is the source, "%o" the output). The encoder writes
// into a private folder inside the output folder; its file is moved to the output name without
// replacing anything; on any failure (start, exit code, signal, time-out, move) nothing of the
// run is left (what of the private folder could not be removed is told in `leftover`). `stop`
// (when given) is asked while the encoder runs: once it answers true the encoder and its process
// group are ended, nothing of the file is left, and the result is `aborted`.
RCrosscodingFile crosscodefile(const std::string &source, const std::string &format,
                               const std::string &destdir, const std::string &cmdtemplate,
                               TCrosscodingNames &names, int32_t timeout_ms,
                               const std::function<bool()> &stop = {});

// The private folder of the encoder's help file in the system's temporary folder: made on first
// use (again when it has gone or was removed), reused for every later help, and removed with its
// file by remove() or when the object ends (what stays then goes to standard error).
class TEncoderHelpFolder {
public:
    TEncoderHelpFolder() = default;
    TEncoderHelpFolder(const TEncoderHelpFolder &) = delete;
    TEncoderHelpFolder &operator=(const TEncoderHelpFolder &) = delete;
    ~TEncoderHelpFolder();
    // The folder, or empty when it cannot be made.
    std::string path();
    // Removes the folder with its file now, as removeprivatefolder does, and tells what stays
    // (empty when it went or was never made). A later path() makes a new one; a folder that did
    // not go whole is kept and tried again by the next remove().
    std::string remove();

private:
    std::mutex lock_;
    std::string dir_;
    // The folder is removed by a termination of the program too.
    vx::PendingPath pending_;
};

// The program's help folder: made on the first help, removed by the conversion page when it
// closes, or else when the program ends.
TEncoderHelpFolder &encoderhelpfolder();

// Runs the encoder's help command and writes its standard output as a new "helpfile.txt" into
// the help folder (an earlier one is removed first). The path of the file, or empty on failure.
std::string encoderhelpfile(const std::string &cmd, const std::string &helpswitches,
                            int32_t timeout_ms, TEncoderHelpFolder &folder);
