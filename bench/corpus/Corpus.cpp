/*
 * Generates synthetic server logs for the benchmarks. A Writer first builds a fixed table of
 * player addresses, each with its names, and a table of package names, using generators seeded
 * from the options. Run then writes files of roughly equal size by drawing events from a weighted
 * mix until each file reaches its byte target. Each event builds a line in line_, and Emit ends it
 * into out_, which is written to disk in batches of about 1 MiB. Covering picks make every address
 * appear at least once in client-IP, open and keybind lines. Name-rich runs also plant pairs of
 * alt addresses, which WriteCorpus reports back as text.
 */
#include "corpus/Corpus.h"
#include "corpus/Names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace tovra::bench {

namespace {

// How many alt pairs MakePlayers plants when namesPerAddress is set and there are at least 200
// addresses.
constexpr std::uint32_t kPlantedAlts = 10;

// Fixed word lists. The line builders index them with rng_.Below over the array's size.
constexpr std::string_view kMaps[] = {"DM-Deck16][",   "CTF-Face",   "DM-Morpheus", "DM-Curse][",
                                      "CTF-LavaGiant", "DM-Tempest", "DM-Codex",    "CTF-Coret",
                                      "DM-Agony",      "AS-Frigate", "DOM-Sesmar",  "DM-Pyramid"};
constexpr std::string_view kKeys[] = {"F1",
                                      "F2",
                                      "F3",
                                      "F4",
                                      "F5",
                                      "F6",
                                      "F7",
                                      "F8",
                                      "F9",
                                      "F10",
                                      "F11",
                                      "F12",
                                      "Q",
                                      "E",
                                      "R",
                                      "T",
                                      "G",
                                      "V",
                                      "Z",
                                      "X",
                                      "C",
                                      "B",
                                      "N",
                                      "M",
                                      "Tab",
                                      "Home",
                                      "End",
                                      "Insert",
                                      "MouseButton4",
                                      "MouseButton5"};
constexpr std::string_view kCommands[] = {"say gg",
                                          "suicide",
                                          "mutate zoom",
                                          "feigndeath",
                                          "taunt wave",
                                          "say lol",
                                          "throw",
                                          "switchtoBestWeapon",
                                          "getweapon ut_flakcannon",
                                          "mutate playerlist",
                                          "speech 0 1 0",
                                          "inventoryactivate",
                                          "say [TeamSay] incoming",
                                          "viewclass Pawn",
                                          "behindview 1",
                                          "mutate bdbmapvote votemenu",
                                          "showscores",
                                          "say #1 noob",
                                          "type",
                                          "talk"};
// Commands used only in cheat keybind lines, kept apart from kCommands.
constexpr std::string_view kCheatCommands[] = {"mutate aimbot on",
                                               "set playerpawn fov 130",
                                               "summon ut_eightball",
                                               "set weapon bAltFire 1",
                                               "ghost",
                                               "fly",
                                               "set zonegravity 0"};
// Texts for the Method line of a detection block.
constexpr std::string_view kMethods[] = {"Aimbot (ZAKM v2)", "Wallhack (render hook)",
                                         "Speedhack (timer)", "Triggerbot (ZAKM v2)",
                                         "Bad Actor (ZAKM v3)"};
constexpr std::string_view kMenuMods[] = {"UTPureMenu", "HackMenu", "CSHPMenu2", "UTBotMenu"};
constexpr std::string_view kTimeoutTexts[] = {"no reply in", "lost after", "stalled for",
                                              "no heartbeat for"};
constexpr std::string_view kCheatChecks[] = {"speedhack factor", "aim assist score",
                                             "render hook at", "bad actor class"};

// One generated address. ip is a dotted quad, and names always holds at least one entry, which
// NameOf relies on.
struct Player {
    std::string ip;
    std::vector<std::string> names;
    // A planted alt: names[0] is a name this player alone uses, from two addresses;
    // the first of the two has a finding.
    int planted = 0; // 0: not planted, 1: the first address, 2: the second
};

// Holds the whole state of one corpus run. The constructor builds the player and package tables,
// and Run then writes the files. options_ is a reference, so the options must outlive the Writer.
// The cover counters and lines_ carry across files; the date, clock and encoding are reset for
// each file.
class Writer {
  public:
    Writer(const CorpusOptions& options) : options_(options), rng_(options.seed) {
        MakePlayers();
        MakePackages();
    }

    CorpusResult Run(const std::string& directory);
    // The planted alts, one line each: "NAME ADDRESS-WITH-FINDING OTHER-ADDRESS".
    std::string PlantedAlts() const;

  private:
    void MakePlayers();
    void MakePackages();

    // When Chance(0.6) holds, the pick is limited to the first n / 30 addresses (at least 1; 100
    // of 3000); otherwise any address can be picked. This makes a few hot players recur.
    const Player& PickPlayer() {
        const std::uint32_t n = static_cast<std::uint32_t>(players_.size());
        const std::uint32_t hot = std::max<std::uint32_t>(1, n / 30);
        return players_[rng_.Chance(0.6) ? rng_.Below(hot) : rng_.Below(n)];
    }
    // Every address once, in order, before the usual mix.
    const Player& CoveringPlayer(std::uint32_t& next) {
        // next is the caller's own counter, so each covering line kind walks the table on its own.
        // Once a counter is past the end, picks fall back to PickPlayer.
        if (next < players_.size()) {
            return players_[next++];
        }
        return PickPlayer();
    }
    std::string_view NameOf(const Player& player) {
        return player.names[rng_.Below(static_cast<std::uint32_t>(player.names.size()))];
    }

    // Every ip written through Tagged, OpenLine, DetectionBlock and the DevNet or close lines gets
    // a port appended this way.
    void Port() {
        line_ += ':';
        Int(7777 + rng_.Below(14));
    }
    // 24 bytes always fit: the longest long long with its sign is 20 characters, so n is never
    // truncated.
    void Int(long long value) {
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%lld", value);
        line_.append(text, static_cast<std::size_t>(n));
    }
    // Prints the file's date and clock_ in seconds as MM/DD/YY HH:MM:SS, with the hour taken
    // modulo 24. For example, clock_ = 3600 * 18 + 125 prints 18:02:05, and year 2005 prints 05.
    void Date() {
        char text[32];
        const long long t = clock_;
        const int n =
            std::snprintf(text, sizeof text, "%02d/%02d/%02d %02lld:%02lld:%02lld", month_, day_,
                          year_ % 100, (t / 3600) % 24, (t / 60) % 60, t % 60);
        line_.append(text, static_cast<std::size_t>(n));
    }
    void Map() { line_ += kMaps[rng_.Below(std::size(kMaps))]; }
    // Writes the shared prefix of the tagged report lines, "TAG NAME, IP:PORT, ", and the caller
    // appends the detail text after it.
    void Tagged(std::string_view tag, const Player& player) {
        line_ += tag;
        line_ += ' ';
        line_ += NameOf(player);
        line_ += ", ";
        line_ += player.ip;
        Port();
        line_ += ", ";
    }

    void EngineLine();
    void ClientIPLine();
    void OpenLine();
    void KeybindLine(bool cheat);
    void UnknownPackageLine();
    void CorruptPackageLine();
    void CheatPackageLine();
    void BadCrcLine();
    void ConsoleTimeoutLine();
    void CheatFindingLine();
    void CorruptFindingLine();
    void DetectionBlock();
    void NearMiss();
    void EdgeCases();
    void NextEvent();

    // Ends the line being built and appends it to the file's bytes.
    void Emit();

    const CorpusOptions& options_;
    Rng rng_;
    std::vector<Player> players_;
    std::vector<std::string> packages_;
    std::string line_;
    std::string out_;
    bool utf16_ = false;
    std::uint64_t lines_ = 0;
    std::uint32_t clientCover_ = 0;
    std::uint32_t openCover_ = 0;
    std::uint32_t keybindCover_ = 0;
    long long clock_ = 0;
    int year_ = 2005;
    int month_ = 1;
    int day_ = 1;
};

// Uses its own generator seeded from options_.seed, so the player table does not depend on how
// many draws rng_ makes.
void Writer::MakePlayers() {
    Rng rng(options_.seed ^ 0x5EED0001);
    // Always makes at least one address, even when options_.addresses is zero or negative, so
    // PickPlayer always has a player to return.
    const std::uint32_t count = static_cast<std::uint32_t>(std::max(1, options_.addresses));
    players_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An odd multiplier is a bijection on 24 bits, so the addresses are distinct.
        const std::uint32_t low =
            (i * 0x9E3779u + static_cast<std::uint32_t>(options_.seed)) & 0xFFFFFFu;
        // The first octet is 1 to 222, taken from the draw's high bits; the other three octets
        // come from the 24-bit low.
        const std::uint32_t first = 1 + static_cast<std::uint32_t>((rng.Next() >> 40) % 222);
        Player& player = players_[i];
        player.ip = std::to_string(first) + "." + std::to_string(low >> 16) + "." +
                    std::to_string((low >> 8) & 0xFF) + "." + std::to_string(low & 0xFF);
        // Most addresses carry one name; some a few; a handful (internet cafes, NAT)
        // more than the 50 a player record keeps.
        int names = 1;
        // Addresses 7, 218, 429 and so on get 60 names, or twice namesPerAddress if that is
        // larger.
        if (i % 211 == 7) {
            names = std::max(60, 2 * options_.namesPerAddress);
        } else if (options_.namesPerAddress > 0) {
            names = 1 + static_cast<int>(rng.Below(
                            static_cast<std::uint32_t>(2 * options_.namesPerAddress - 1)));
        } else if (rng.Chance(0.2)) {
            names = 2 + static_cast<int>(rng.Below(4));
        }
        for (int k = 0; k < names; ++k) {
            player.names.push_back(PoolName(rng));
        }
    }
    // Name-rich logs hide a few alts: two addresses of one player that share a name
    // nobody else uses, the first caught cheating. Whatever else the two addresses
    // share by chance, the identities must link them and flag the second.
    if (options_.namesPerAddress > 0 && count >= 200) {
        // Pair k sits at first = 100 + k * (count / 21) and second = first + count / 2. With count
        // 2100, pair 0 is 100 and 1150, and pair 9 is 1000 and 2050.
        for (std::uint32_t k = 0; k < kPlantedAlts; ++k) {
            const std::uint32_t first = 100 + k * (count / (2 * kPlantedAlts + 1));
            const std::uint32_t second = first + count / 2;
            const std::string name = "Alt" + std::to_string(k) + "Planted";
            for (const std::uint32_t i : {first, second}) {
                // The planted name is inserted at the front, so names[0] holds it; ClientIPLine
                // and PlantedAlts both read it there.
                players_[i].names.insert(players_[i].names.begin(), name);
                players_[i].planted = i == first ? 1 : 2;
            }
        }
    }
}

// Matches each first-half address with every later second-half address that has the same names[0],
// and gives one line per match.
std::string Writer::PlantedAlts() const {
    std::string text;
    for (std::size_t i = 0; i < players_.size(); ++i) {
        if (players_[i].planted != 1) {
            continue;
        }
        for (std::size_t j = i + 1; j < players_.size(); ++j) {
            if (players_[j].planted == 2 && players_[j].names[0] == players_[i].names[0]) {
                text += players_[i].names[0] + " " + players_[i].ip + " " + players_[j].ip + "\n";
            }
        }
    }
    return text;
}

// A separate seed keeps package names independent of the player table. The index suffix tells
// repeated pool names apart.
void Writer::MakePackages() {
    Rng rng(options_.seed ^ 0x5EED0002);
    const int count = std::max(1, options_.packages);
    static constexpr std::string_view kKinds[] = {"Skins", "Sounds", "Mod", "Textures",
                                                  "Voice", "Maps",   "Hud", "Bot"};
    for (int i = 0; i < count; ++i) {
        std::string name = PoolName(rng);
        name += kKinds[rng.Below(std::size(kKinds))];
        name += std::to_string(i);
        packages_.push_back(std::move(name));
    }
}

void Writer::Emit() {
    // The NUL goes at one of size + 1 positions, so it can also land at either end; empty lines
    // never get one.
    if (options_.nulLineShare > 0 && rng_.Chance(options_.nulLineShare) && !line_.empty()) {
        const std::size_t at = rng_.Below(static_cast<std::uint32_t>(line_.size() + 1));
        line_.insert(at, 1, '\0');
    }
    if (options_.crlf) {
        line_ += '\r';
    }
    line_ += '\n';
    // Widening happens after CR and LF are added, so the line end is also encoded as two-byte
    // units: a zero byte follows each byte.
    if (utf16_) {
        for (const char c : line_) {
            out_ += c;
            out_ += '\0';
        }
    } else {
        out_ += line_;
    }
    line_.clear();
    ++lines_;
    // clock_ only ever grows, so the timestamps within a file never go backwards, apart from the
    // hour wrapping at 24.
    clock_ += rng_.Below(3);
}

void Writer::EngineLine() {
    // Cases 0 to 20 are listed, and the three values past 20 fall to the default kill line, making
    // that text the most frequent.
    switch (rng_.Below(24)) {
    case 0:
    case 1:
        line_ += "ScriptLog: ";
        line_ += NameOf(PickPlayer());
        line_ += rng_.Chance(0.5) ? " entered the game" : " left the game";
        break;
    case 2:
        line_ += "Log: Collecting garbage";
        break;
    case 3:
        line_ += "Log: Purging garbage";
        break;
    case 4:
        line_ += "Log: Garbage: objects: ";
        Int(20000 + rng_.Below(9000));
        line_ += "->";
        Int(19000 + rng_.Below(9000));
        line_ += "; refs: ";
        Int(300000 + rng_.Below(90000));
        break;
    case 5:
    case 6: {
        const Player& player = PickPlayer();
        line_ += "NetComeGo: Close ";
        Map();
        line_ += ' ';
        Date();
        line_ += ' ';
        line_ += player.ip;
        Port();
        break;
    }
    case 7:
        line_ += "Join succeeded: ";
        line_ += NameOf(PickPlayer());
        break;
    case 8:
        line_ += "Login: ";
        line_ += NameOf(PickPlayer());
        line_ += " Password=*";
        break;
    case 9:
        line_ += "Browse: ";
        Map();
        line_ += "?Name=";
        line_ += NameOf(PickPlayer());
        line_ += "?Class=Botpack.TMale1?team=";
        Int(rng_.Below(2));
        line_ += "?skin=CommandoSkins.cmdo?Face=CommandoSkins.Blake?Voice=BotPack.VoiceMaleOne";
        break;
    case 10:
    case 11: {
        // Some chat texts hold pieces of markers, such as "IP" or "Client", without a full marker.
        static constexpr std::string_view kSaid[] = {"gg",
                                                     "lol nice shot",
                                                     "[ok] ready",
                                                     "who is #1 here",
                                                     "ping plz",
                                                     "brb",
                                                     "what map next",
                                                     "rematch?",
                                                     "lag...",
                                                     "IP ban him admin",
                                                     "Client crashed lol"};
        line_ += "Chat: ";
        line_ += NameOf(PickPlayer());
        line_ += ": ";
        line_ += kSaid[rng_.Below(std::size(kSaid))];
        break;
    }
    case 12:
        line_ += "DevNet: Client connecting: ";
        line_ += PickPlayer().ip;
        Port();
        break;
    case 13:
        line_ += "ScriptLog: [UTStats] frag ";
        line_ += NameOf(PickPlayer());
        line_ += " ";
        line_ += NameOf(PickPlayer());
        line_ += " ut_flakcannon";
        break;
    case 14:
        line_ += "Log: Level ";
        Map();
        line_ += " loaded in ";
        Int(rng_.Below(900));
        line_ += " ms";
        break;
    case 15:
        line_ += "[UTPure] ";
        line_ += NameOf(PickPlayer());
        line_ += " netspeed set to ";
        Int(5000 + rng_.Below(15000));
        break;
    case 16:
        line_ += "ScriptWarning: ";
        Map();
        line_ += ".TMale";
        Int(rng_.Below(40));
        line_ += " (Function Botpack.TournamentPlayer.PlayerWalking.Landed:0057) Accessed None";
        break;
    case 17:
        line_ += "Log: Game engine tick: ";
        Int(10 + rng_.Below(30));
        line_ += ".";
        Int(rng_.Below(10));
        line_ += " ms";
        break;
    case 18:
        line_ += "DevNet: Closing connection ";
        line_ += PickPlayer().ip;
        Port();
        line_ += " (timeout)";
        break;
    case 19:
        line_ += "Log: Loading: Package ";
        line_ += packages_[rng_.Below(static_cast<std::uint32_t>(packages_.size()))];
        break;
    case 20:
        line_ += "ScriptLog: [NexgenANTI] ";
        line_ += NameOf(PickPlayer());
        line_ += " passed the check";
        break;
    default:
        line_ += "ScriptLog: ";
        line_ += NameOf(PickPlayer());
        line_ += rng_.Chance(0.5) ? " killed " : " was killed by ";
        line_ += NameOf(PickPlayer());
        line_ += " with ut_biorifle";
        break;
    }
    Emit();
}

void Writer::ClientIPLine() {
    // covering is read before CoveringPlayer advances the counter, so it holds only during the
    // first walk through the table.
    const bool covering = clientCover_ < players_.size();
    const Player& player = CoveringPlayer(clientCover_);
    line_ += rng_.Chance(0.3) ? "[ZKs] " : "[ZK] ";
    // A planted alt is seen under its own name at least once.
    line_ += covering && player.planted != 0 ? std::string_view(player.names[0]) : NameOf(player);
    line_ += "] Client IP ";
    line_ += player.ip;
    Port();
    Emit();
    // During that walk, the first address of each planted pair also gets a cheat keybind line
    // right after; this is its finding.
    if (covering && player.planted == 1) {
        Tagged("[Cheat Keybind Info]", player);
        line_ += "F9=mutate aimbot on";
        Emit();
    }
}

void Writer::OpenLine() {
    const Player& player = CoveringPlayer(openCover_);
    line_ += "NetComeGo: Open ";
    Map();
    line_ += ' ';
    Date();
    line_ += ' ';
    line_ += player.ip;
    Port();
    Emit();
}

void Writer::KeybindLine(bool cheat) {
    // Cheat keybinds go to random players, while ordinary keybinds use their own covering counter
    // so every address gets one.
    const Player& player = cheat ? PickPlayer() : CoveringPlayer(keybindCover_);
    Tagged(cheat ? "[Cheat Keybind Info]" : "[Keybind Info]", player);
    line_ += kKeys[rng_.Below(std::size(kKeys))];
    line_ += '=';
    line_ += cheat ? kCheatCommands[rng_.Below(std::size(kCheatCommands))]
                   : kCommands[rng_.Below(std::size(kCommands))];
    Emit();
}

void Writer::UnknownPackageLine() {
    Tagged("[Unknown Package Info]", PickPlayer());
    line_ += "MD5 unknown: ";
    line_ += packages_[rng_.Skewed(static_cast<std::uint32_t>(packages_.size()))];
    Emit();
}

void Writer::CorruptPackageLine() {
    const std::uint32_t package = rng_.Skewed(static_cast<std::uint32_t>(packages_.size()));
    Tagged("[Corrupt Package Info]", PickPlayer());
    line_ += "(Package ";
    line_ += packages_[package];
    line_ += ") Names=";
    // A package's numbers vary a little between copies, so popular packages gather
    // many detail sets.
    Int(100 + package * 7 + rng_.Below(40));
    line_ += " /";
    // The sizes are derived from the package index plus small noise. For package 5: Names is 135 +
    // Below(40), the size is 69 + Below(3) K, Imports is 35 + Below(4), and Exports is 50 +
    // Below(4).
    Int(64 + package % 900 + rng_.Below(3));
    line_ += "K Imports=";
    Int(30 + package % 300 + rng_.Below(4));
    line_ += " Exports=";
    Int(45 + package % 700 + rng_.Below(4));
    line_ += " Gen=";
    Int(1 + rng_.Below(3));
    line_ += " Lazy=";
    Int(rng_.Below(2));
    Emit();
}

void Writer::CheatPackageLine() {
    Tagged("[Cheat Package Info]", PickPlayer());
    line_ += "Pack: System\\";
    line_ += packages_[rng_.Skewed(static_cast<std::uint32_t>(packages_.size()))];
    line_ += " found in cache";
    Emit();
}

void Writer::BadCrcLine() {
    const std::string& package =
        packages_[rng_.Skewed(static_cast<std::uint32_t>(packages_.size()))];
    Tagged("[Bad CRC]", PickPlayer());
    line_ += '[';
    line_ += package;
    line_ += ".u] C:\\UnrealTournament\\System\\ ";
    line_ += package;
    line_ += ".u ";
    Int(100000 + rng_.Below(4000000));
    line_ += ' ';
    char checksum[16];
    // Writes the draw, cast to unsigned, as at least eight uppercase hex digits.
    std::snprintf(checksum, sizeof checksum, "%08X", static_cast<unsigned>(rng_.Next()));
    line_ += checksum;
    Emit();
}

void Writer::ConsoleTimeoutLine() {
    Tagged("[Console Timeout]", PickPlayer());
    line_ += "ZAKM\\Console ";
    line_ += kTimeoutTexts[rng_.Below(std::size(kTimeoutTexts))];
    line_ += ' ';
    Int(1 + rng_.Skewed(static_cast<std::uint32_t>(packages_.size())));
    line_ += " s";
    Emit();
}

void Writer::CheatFindingLine() {
    Tagged("[Cheat Detected]", PickPlayer());
    line_ += "ZAKM\\Check ";
    line_ += kCheatChecks[rng_.Below(std::size(kCheatChecks))];
    line_ += ' ';
    Int(1 + rng_.Skewed(static_cast<std::uint32_t>(packages_.size())));
    Emit();
}

void Writer::CorruptFindingLine() {
    Tagged("[Corrupt Cache]", PickPlayer());
    line_ += "Pack: Cache\\";
    Int(rng_.Below(100000));
    line_ += ".uxx bad header";
    Emit();
}

// The block uses one player drawn at the start for both its name and its IP line. Each line is
// assigned rather than appended, because Emit leaves line_ empty. The Misc line appears when
// Chance(0.4) holds.
void Writer::DetectionBlock() {
    const Player& player = PickPlayer();
    line_ = "##########################################";
    Emit();
    line_ = "#### - ZAKM Detection Report";
    Emit();
    line_ = "#### - Player Name  : ";
    line_ += NameOf(player);
    Emit();
    line_ = "#### - Player IP    : ";
    line_ += player.ip;
    Port();
    Emit();
    line_ = "#### - Player Hash  : ";
    Int(static_cast<long long>(rng_.Next() >> 20));
    Emit();
    line_ = "#### - Method       : ";
    line_ += kMethods[rng_.Below(std::size(kMethods))];
    Emit();
    if (rng_.Chance(0.4)) {
        line_ = "#### - Misc        : Illegal Menu Mod is ";
        line_ += kMenuMods[rng_.Below(std::size(kMenuMods))];
        Emit();
    }
    line_ = "#### - Action      : kicked";
    Emit();
    line_ = "##########################################";
    Emit();
}

// Lines that hold almost a marker: each must be ignored by every command.
void Writer::NearMiss() {
    // Each entry differs from a real marker by a space, a missing part or a misplaced character.
    static constexpr std::string_view kMisses[] = {"[Cheat] Keybind check passed",
                                                   "ScriptLog: [Corrupt] nothing",
                                                   "#### - Player",
                                                   "#### - Misc        : Illegal Menu",
                                                   "#### - Action :",
                                                   "[Bad CRC ] none",
                                                   "Chat: x: my Client IP: secret",
                                                   "NetComeGo: Opened nothing",
                                                   "[Keybind Info ] no",
                                                   "[Unknown Package Info ]",
                                                   "[Console Timeout ] none",
                                                   "[Corrupt Package Info ] x",
                                                   "[Cheat Package Info ] x",
                                                   "NetComeGo:Open x",
                                                   "#### -Player Name : x",
                                                   "[Cheat Keybind Inf"};
    line_ += kMisses[rng_.Below(std::size(kMisses))];
    Emit();
}

// Run writes these right after each file's two header lines when options_.edgeCases is set.
void Writer::EdgeCases() {
    // Longer than any read block, with a marker at its very end.
    line_.assign(300u << 10, 'x');
    line_ += " [Keybind Info] Long, 1.2.3.4:7777, F1=say long";
    Emit();
    // Two markers of different commands in one line.
    line_ = "[Bad CRC] Both, 5.6.7.8:7777, [x] Client IP 5.6.7.8:7777 [Keybind Info] y";
    Emit();
    line_ = "[Cheat Keybind Info] Dual, 9.9.9.9:7777, [Keybind Info] F2=fly";
    Emit();
    // A CR alone does not end a line.
    line_ = "Log: one\rClient IP 3.3.3.3:7777\r[Console Timeout] Cr, 3.3.3.3:1, A\\B c";
    Emit();
    // A marker as the whole line, and an empty line.
    line_ = "[Keybind Info]";
    Emit();
    // line_ is empty after the previous Emit, so this writes a bare line end.
    Emit();
    // The sixteen near misses are drawn at random, so some kinds may repeat and others may not
    // appear.
    for (int i = 0; i < 16; ++i) {
        NearMiss();
    }
}

void Writer::NextEvent() {
    if (options_.namesPerAddress > 0) {
        // Name-rich logs: about 3 % more lines of each kind on top of the mix below.
        const std::uint32_t extra = rng_.Below(100);
        if (extra < 3) {
            ClientIPLine();
            return;
        }
        if (extra < 6) {
            KeybindLine(false);
            return;
        }
    }
    // Weights per 10000 lines, roughly as on a busy server with the anti-cheat mod.
    const std::uint32_t r = rng_.Below(10000);
    if (r < 300) {
        OpenLine();
    } else if (r < 550) {
        ClientIPLine();
    } else if (r < 800) {
        KeybindLine(false);
    } else if (r < 805) {
        KeybindLine(true);
    } else if (r < 845) {
        UnknownPackageLine();
    } else if (r < 855) {
        CorruptPackageLine();
    } else if (r < 860) {
        CheatPackageLine();
    } else if (r < 865) {
        BadCrcLine();
    } else if (r < 885) {
        ConsoleTimeoutLine();
    } else if (r < 890) {
        CheatFindingLine();
    } else if (r < 892) {
        CorruptFindingLine();
    } else if (r < 893) {
        DetectionBlock();
    } else if (r < 903) {
        NearMiss();
    } else {
        EngineLine();
    }
}

CorpusResult Writer::Run(const std::string& directory) {
    CorpusResult result;
    const std::uint64_t total = std::max<std::uint64_t>(options_.totalBytes, 1);
    int files = options_.files;
    if (files <= 0) {
        // When files is unset, one file is made per started 32 MiB: 33 MiB gives 2 files, and
        // exactly 32 MiB gives 1.
        files = static_cast<int>(std::max<std::uint64_t>(1, (total + (32ull << 20) - 1) >> 25));
    }
    // Ceiling division. For 100 bytes over 3 files each target is 34, and the last file gets only
    // what the earlier files' actual sizes leave of total.
    const std::uint64_t perFile =
        (total + static_cast<std::uint64_t>(files) - 1) / static_cast<std::uint64_t>(files);
    std::string dir = directory;
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    // Each file overshoots its target by its last event and the closing line. The loop can
    // therefore stop before the requested file count once total is reached.
    for (int f = 0; f < files && result.bytes < total; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "Server-%05d.log", f);
        const std::string path = dir + name;
        // If a file cannot be opened, Run returns at once: error names the path, and ok stays
        // false.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            result.error = path + ": " + std::strerror(errno);
            return result;
        }
        // With utf16EveryNth = n > 0, files 0, n, 2n and so on are written as UTF-16.
        utf16_ = options_.utf16EveryNth > 0 && f % options_.utf16EveryNth == 0;
        const std::uint64_t target = std::min(perFile, total - result.bytes);
        std::uint64_t written = 0;
        // The date advances one day per file over 28-day months and 336-day years; for example,
        // file 30 is dated 02/03/05.
        year_ = 2005 + f / 336;
        month_ = 1 + (f / 28) % 12;
        day_ = 1 + f % 28;
        clock_ = 3600 * 18 + rng_.Below(3600);
        out_.clear();
        if (utf16_) {
            // The little-endian byte-order mark sits in out_ and is counted in written like any
            // other bytes.
            out_ += "\xFF\xFE";
        }
        line_ = "Log: Log file open, ";
        Date();
        Emit();
        line_ = "Init: Version: 436 Compiled: Oct 24 2000 18:05:09";
        Emit();
        if (options_.edgeCases) {
            EdgeCases();
        }
        bool ok = true;
        // written grows even when fwrite fails; ok records the failure, and Run reports it after
        // fclose.
        const auto flush = [&] {
            if (!out_.empty() && std::fwrite(out_.data(), 1, out_.size(), file) != out_.size()) {
                ok = false;
            }
            written += out_.size();
            out_.clear();
        };
        // The loop tests written plus the bytes still buffered, so the target covers unflushed
        // output. A flush happens once at least 1 MiB is buffered.
        while (written + out_.size() < target) {
            NextEvent();
            if (out_.size() >= (1u << 20)) {
                flush();
            }
        }
        line_ = "Log: Log file closed, ";
        Date();
        Emit();
        if (options_.edgeCases) {
            // A last line without its line end is never read.
            out_ += utf16_ ? std::string("C\0l\0i\0", 6) : std::string("Client IP 7.7.7.7:1");
        }
        flush();
        // A close failure and an earlier write failure give the same error; the file's bytes are
        // then left out of result.
        if (std::fclose(file) != 0 || !ok) {
            result.error = path + ": write failed";
            return result;
        }
        result.bytes += written;
        ++result.files;
    }
    result.lines = lines_;
    result.ok = true;
    return result;
}

} // namespace

CorpusResult WriteCorpus(const std::string& directory, const CorpusOptions& options) {
    Writer writer(options);
    // PlantedAlts reads only the player table, so it is filled in even when Run stopped with an
    // error.
    CorpusResult result = writer.Run(directory);
    result.plantedAlts = writer.PlantedAlts();
    return result;
}

// Reads leading decimal digits, then at most one unit. "64M" gives 64 << 20 = 67108864, and "10"
// gives 10. An empty string, a text that does not start with a digit, "1.5M", or an unknown unit
// such as "5T" all give 0.
std::uint64_t ParseSize(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i == 0) {
        return 0;
    }
    const std::string unit = text.substr(i);
    if (unit.empty()) {
        return value;
    }
    if (unit == "K" || unit == "k" || unit == "KiB") {
        return value << 10;
    }
    if (unit == "M" || unit == "m" || unit == "MiB") {
        return value << 20;
    }
    if (unit == "G" || unit == "g" || unit == "GiB") {
        return value << 30;
    }
    return 0;
}

} // namespace tovra::bench
