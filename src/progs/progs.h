// Programs of the Talven Unit: the device's program commands, the
// choice of the port, and the two jobs the tool does: backup (device to workbook)
// and upload (workbook to device).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "hw/hw.h"
#include "progs/program.h"
#include "progs/rowfilter.h"

namespace progs {

using tu::Result;

// ---- what a job reports ----

// What a program job (a backup, an upload, a verification) reports while it runs, on
// top of the link's search, and how its front end stops it (hw::Observer). Each
// member's default does nothing.
class Observer : public hw::Observer {
  public:
    // A listing has received this many programs so far.
    virtual void received(int) {}
    // An upload is about to store program n (counted from 1) of the total it stores.
    virtual void storing(int /*n*/, int /*total*/) {}
    // An upload leaves out this workbook row (its number in the sheet, from 1), which
    // was meant as a program (UploadVerdict::meant), for `reason`: what to mend.
    virtual void leftOut(size_t /*row*/, const std::string& /*reason*/) {}
    // The workbook of an upload or a verification cannot be opened: its failure's text,
    // which the front end writes as a line on standard output (progs::readXls).
    virtual void unreadable(std::string_view /*text*/) {}

    // The steps of an upload that keeps a safety copy and reads back what it stored,
    // around its stores; the counts of their listings come through received().
    enum class Step {
        reading,   // the device's programs, before the first store
        saving,    // the safety copy of them
        checking,  // the device's programs again, after the last store
    };
    virtual void step(Step) {}
    // The run's port choice has just chosen `port` (PortChoice::chosen), by the option
    // or by the search: once per run, before the port is opened.
    virtual void chosen(const std::string& /*port*/) {}
};

// ---- device commands (progs/commands.cpp) ----

// The listing: writes the listing request "P" and reads reply lines, each within the
// line deadline, up to "+OK". The program lines become programs in device form, in the
// device's order; other lines are ignored. A request that could not be written, or a
// failed read, ends it with that error.
// Reports the count received to `obs`; the stop (Error::stopped) when `obs` asked to
// stop, which it may between any two reads: nothing is lost by stopping a listing. A stopped
// listing still reads the rest of the device's reply, up to its "+OK" or a second of silence
// (hw::finishReply), so the port is left clean for the next job.
Result<std::vector<DeviceProg>> listProgs(serial::Port& port, Observer& obs);

// Stores one program: writes its store request and reads the one reply line. "+OK" is
// success; any other reply line is the error text, and an empty one is followed by a
// second line naming the program refused (text::emptyStoreReply). A request that could
// not be written is the write's error, at once. `refused`, where given, is set when the
// device answered with a line that is not "+OK".
Result<void> setProg(serial::Port& port, const DeviceProg& prog, bool* refused = nullptr);

// ---- port choice ----

using Lister = std::function<Result<std::vector<serial::PortEntry>>()>;
// Asked which of several devices found by the search to use, given their ports in the
// listing's order: the chosen port's name, or nothing when the user chose none.
using ChooseDevice =
    std::function<std::optional<std::string>(const std::vector<serial::PortEntry>& found)>;

// The port of one run: where the port option comes from, how ports are listed and
// opened, and the name chosen by the first successful choice. The front end owns it
// for the whole run and hands it to one job at a time.
struct PortChoice {
    // The port option's value: "auto" asks for the search, any other value (the empty
    // one included) names the port. Asked once per run, at the first choice.
    std::function<std::string()> optionSource = [] { return std::string("auto"); };
    Lister lister = serial::listPorts;
    hw::Opener opener = hw::ttyPortOpen;
    // "" until a choice gives a name that is not empty; never changed after that, not
    // even when a later open of that port fails.
    std::string chosen{};
    // The option's value once it has been read.
    std::optional<std::string> option{};
    // Set: a search that finds several devices asks it which one (on the job's thread)
    // instead of failing with "More than one interface connected"; a choice of none is
    // the search's stop. Unset (talven-cli): that error.
    ChooseDevice chooseOne{};
};

// Reads the port option unless it has been read already. The first port choice does
// this itself; a front end that runs its jobs on another thread calls it first, so
// that the option source is asked on its own thread.
void readPortOption(PortChoice& pc);

// The port choice alone (the option, or the search), as `talven-cli find` shows it.
// The stop when the observer stopped the search.
Result<std::string> choosePort(PortChoice& pc, Observer& obs);

// A new connection to the chosen port, choosing it first while none is chosen, made
// ready for a first request: what is waiting on the line is dropped and the line is
// silent (hw::settleLine). The stop when the observer stopped the search or the wait
// for a busy line.
Result<hw::PortConn> openPort(PortChoice& pc, Observer& obs);

// ---- the two jobs ----

// How a job ended.
enum class Ended {
    done,       // it did all it was to do
    stopped,    // the observer asked it to stop, and it did at a safe point
    cancelled,  // upload: the plan was not agreed to; nothing stored
    declined,   // upload: the safety copy failed and storing without it was declined;
                // nothing stored
    failed,     // something went wrong: JobEnd::error says what, where it went wrong
};

// A field an upload changes, or a program it adds (field "New program"), in the words
// of the upload's question (planLines): the values as shownCell shows them, and the
// workbook row that stores it.
struct FieldChange {
    std::string program, field, before, after;
    size_t row = 0;
    bool operator==(const FieldChange&) const = default;
};

// A program an upload sent: its number and the workbook row it came from (from 1).
struct SentProg {
    int program = 0;
    size_t row = 0;
    bool operator==(const SentProg&) const = default;
};

// How a job ended, and what it had done by then, whichever way it ended: the one value
// the window's boxes, talven-cli's lines and the journal read (progs/texts.h endText).
struct JobEnd {
    Ended ended = Ended::done;
    int stored = 0;  // upload: programs stored and acknowledged (acknowledged's size);
                     // backup: programs saved
    int total = 0;   // upload: programs it was to store; 0 while the workbook was not read;
                     // with safeguards, once agreed, the programs sent; backup: = stored
    // Upload with safeguards (UploadOptions):
    std::string safetyCopy{};  // where the device's programs were kept before the stores
    std::string reason{};      // why the programs were changed, where the operator said
    // Of the plan, once made: programs the device held as the workbook says, and rows
    // meant as programs but skipped.
    int unchanged = 0, skipped = 0;
    // Backup with a history (KeepVersion): the device's newest version there.
    std::string version{};
    // Where an upload that ended stopped stopped: before its first store (while it
    // connected, read the device or kept the copy), after one store or more, or in its
    // read-back with every program stored.
    enum class StoppedIn { beforeStores, storing, readBack };
    StoppedIn stoppedIn = StoppedIn::beforeStores;
    // The read-back's verdict. A read-back that was stopped has none (StoppedIn::readBack).
    enum class Check {
        none,     // no read-back
        equal,    // the device holds what was stored
        differs,  // it does not: checkText says how
    };
    Check check = Check::none;
    std::string checkText{};
    // failed: what went wrong, as the layer below said it (a refused store: the
    // device's line).
    std::string error{};
    // Upload: each program the device acknowledged, in the order it was stored.
    std::vector<SentProg> acknowledged{};
    // Upload that failed in a store: that store's program, and whether the device
    // answered it with a refusal (else no answer came: it may or may not hold it).
    std::optional<SentProg> failedStore{};
    bool refused = false;
    // failed: what the operator does next, where the words of the failure do not say it
    // (the adapter unplugged; a backup's file as it was), under them (failedText).
    std::string nextStep{};
    // The journal's failure, where it could not be written ("The journal could not be
    // written: …"): told after the end's own words, never instead of them.
    std::string journalError{};
    bool operator==(const JobEnd&) const = default;
};

// A job that failed with `e` before it did anything.
inline JobEnd failedEnd(tu::Error e) {
    JobEnd end;
    end.ended = Ended::failed;
    end.error = std::move(e.text);
    return end;
}

// Backup: every program of the device into a new workbook at `path`. First it checks
// that the workbook can be saved there, before the port is chosen or opened: on
// failure the device is asked nothing. Stops at once when asked (between reads of the
// listing); a stopped backup writes nothing.
JobEnd getProgs(PortChoice& pc, const std::string& path, Observer& obs);
// The same, then the listing kept in the device's history (progs/history.h,
// versionKeeper), which gives the path of the device's newest version. A history that
// cannot keep it fails the job, after the words that the workbook was saved.
using KeepVersion = std::function<Result<std::string>(const std::vector<DeviceProg>&)>;
JobEnd getProgs(PortChoice& pc, const std::string& path, Observer& obs, const KeepVersion& keep);
// Upload: every valid row of the workbook's first sheet into the device. Stops when
// asked between two stores, never between a store request and its reply. With
// safeguards (progs/upload.h) it first reads the device's programs, keeps them and asks,
// and stores nothing when any of that fails, is stopped, cancelled or declined; then it
// stores only the programs that change or are new (unless Safeguards::allRows); with a
// read-back it afterwards reads them again and compares, each on the same port. A
// store that fails ends it failed with that store's program (JobEnd::failedStore) and
// every program acknowledged before it (JobEnd::acknowledged).
struct UploadOptions;
JobEnd setProgs(PortChoice& pc, const std::string& path, Observer& obs);
JobEnd setProgs(PortChoice& pc, const std::string& path, Observer& obs, const UploadOptions& opt);

// The words for an upload that was stopped before its last store.
std::string uploadStoppedText(const JobEnd& end);
// The words of a failed job: what went wrong; a failed store first names its program
// and row ("The device refused program 3 (row 4): ERR FULL"); then what to do next, where
// the end says (nextStep); then, after a failed store, how many programs were stored
// before it and, with safeguards, where the safety copy is.
std::string failedText(const JobEnd& end);
// Its first part alone, what went wrong: the journal's line has the counts and the copy
// in fields of their own.
std::string failureText(const JobEnd& end);

// The backup file name completed with ".xlsx" unless its extension is exactly that
// (progs/xlsxname.cpp).
std::string completeXlsxName(const std::string& path);

// ---- program numbers (progs/numbers.cpp) ----

// Whether a workbook's first cell names a program: an optional sign and decimal
// digits only, with a value from 1 to 999.
bool isProgNumber(std::string_view cell);
// The number a program cell names, or nothing when it names none.
std::optional<int> progNumber(std::string_view cell);
// Whether a first cell was meant as a program number: a digit first, after spaces and
// a sign ("12a", " 5", "+7.0"); the heading and the notes of a sheet are not.
bool looksLikeProgNumber(std::string_view cell);

// ---- cells and columns as messages name them (progs/celltext.cpp) ----

// A sheet column's letters: 0 is A, 25 Z, 26 AA.
std::string columnName(size_t index);

// A cell as the messages about workbook rows show it, so that they stay short whatever
// a cell holds: up to 40 characters whole; a longer one as its first 40 characters and
// "…", followed by its length in bytes: ffff… (1,048,576 bytes).
std::string shownCell(std::string_view cell);
// The same between double quotes, quoted as %q does: "ffff…" (1,048,576 bytes).
std::string quotedCell(std::string_view cell);

}  // namespace progs
