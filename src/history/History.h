// The history: every sighting and finding the parse runs read, with its evidence, kept
// across runs in an SQLite file so that deleting old logs deletes no evidence. Only
// this folder knows SQLite.
//
// A run gathers in memory (RunEvidence, filled by the line handlers through the
// per-file loop) and the history takes it in one transaction at the end of the run.
#pragma once

#include "evidence/Evidence.h"
#include "evidence/RunEvidence.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

class Reporter;

// $XDG_DATA_HOME/tovra/history.sqlite3, ~/.local/share/tovra/history.sqlite3 when it is
// unset or empty; empty when neither is known.
std::string DefaultHistoryPath();

// The history file a front end uses: the one given (--history FILE), else
// $TOVRA_HISTORY (set but empty: none), else the default; empty when disabled
// (--no-history).
std::string ChooseHistoryPath(const std::string& given, bool disabled);

// ChooseHistoryPath, for a run that is about to use it: the default history is kept
// only where its folder exists or can be made. An account without a home of its own
// (a service account such as nobody) has no place for it and runs without one, its
// commands ending as they would without a history; a history asked for by name is
// always used, and a failure with it is reported.
std::string HistoryPathToUse(const std::string& given, bool disabled);

struct HistoryStats {
    std::int64_t Logs = 0;
    std::int64_t Addresses = 0;
    std::int64_t Names = 0;
    std::int64_t Findings = 0;
    std::optional<LocalTime> Earliest;
    std::optional<LocalTime> Latest;
};

class History {
  public:
    // Opens (creating it and its folder when missing) the history at path for a run.
    // Null with *error set ("Could not open the history /x/h.sqlite3: file is not a
    // database") when it cannot be used.
    enum class Mode { ReadWrite, ReadOnly };
    static std::unique_ptr<History> Open(const std::string& path, Mode mode, std::string* error);
    // A history made anew for a run that finds no file at path: it is built in a file
    // beside path, without a journal or a sync, and PutInPlace gives it the name path
    // once it is whole, so that a run killed at any moment leaves no history or all of
    // it. Null when there is a file at path or the new one cannot be made (Open then
    // says why).
    static std::unique_ptr<History> OpenNew(const std::string& path);
    // After Write, for a history made by OpenNew: puts it in place. False when it
    // cannot be (a history appeared at path meanwhile, or the system refused): the
    // file built goes when this history does, and the run is written with Open's.
    bool PutInPlace();
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    const std::string& Path() const { return path_; }

    // What the history read of the log with this name and first line before:
    // nothing when the log is new to it.
    std::optional<LogKnown> Known(std::string_view name, std::uint64_t firstLineHash);

    // Takes in everything the run gathered, in one transaction; false with *error set
    // (and the history as it was) when it cannot.
    bool Write(const RunEvidence& run, std::string* error);

    // Everything the history holds, as plain values.
    bool Load(EvidenceIndex& into, std::string* error);

    // Every name seen from each address, without the rest of the evidence:
    // sighting(address, name, first) for each sighting, grouped by address, with the
    // time (LocalTime::Key(), 0 for none), log (an id of LogPaths) and line of its first
    // evidence; then finding(address, name) with the name of each finding (the
    // findings are not read when it is empty). Builds nothing.
    struct FirstSeen {
        std::int64_t Time = 0;
        std::int64_t Log = 0;
        std::int64_t Line = 0;
    };
    using SightingVisit =
        std::function<void(std::string_view address, std::string_view name, const FirstSeen&)>;
    using FindingVisit = std::function<void(std::string_view address, std::string_view name)>;
    bool ForEachName(const SightingVisit& sighting, const FindingVisit& finding,
                     std::string* error);
    // The path of every log, by its id.
    bool LogPaths(std::vector<std::pair<std::int64_t, std::string>>& paths, std::string* error);
    // The sightings of these addresses (their texts, each once) and, with findings,
    // every finding, as plain values. Many addresses are read in one pass over the
    // history rather than looked up one by one.
    bool LoadAddresses(const std::vector<std::string>& addresses, EvidenceIndex& into,
                       std::string* error, bool findings = true);

    bool Stats(HistoryStats& stats, std::string* error);
    // Drops every sighting and finding whose last evidence is before the day; returns
    // how many went, or -1 with *error set.
    std::int64_t ForgetBefore(const LocalTime& day, std::string* error);

    struct Db;

  private:
    History() = default;
    // Opens file as the history at path: path itself, or the file that OpenNew builds.
    static std::unique_ptr<History> OpenFile(const std::string& path, const std::string& file,
                                             Mode mode, std::string* error);
    // The files OpenNew builds are named path.building-XXXXXX.
    static constexpr const char* kBuildingTag = "building";
    // Sets *error to the read failure with its reason; false.
    bool ReadFailed(int code, std::string* error) const;
    // Every finding with its evidence into into.
    bool ReadFindings(EvidenceIndex& into, std::string* error);
    std::string path_;
    std::unique_ptr<Db> db_;
    bool empty_ = false;   // opened read-only before any run wrote it
    std::string building_; // the file OpenNew builds, until it is in place
    bool unmade_ = false;  // a file OpenNew builds, without its tables until Write
};

// The evidence for the identities and the window: what the history at historyPath
// holds (nothing when it is empty) merged with run (when not null). Errors opening
// or reading the history go to *error; what could be read is still returned.
EvidenceIndex LoadEvidence(const std::string& historyPath, const RunEvidence* run,
                           std::string* error);

} // namespace tovra
