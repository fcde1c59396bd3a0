/*
 * Turns an Alert into its two one-line written forms: a text line for people and a JSON object.
 * Both are UTF-8, with names, types and file names converted from Windows-1252 bytes. JsonString
 * quotes and escapes every string field of the JSON form, and AlertJson writes the stored
 * "YYYY-MM-DD hh:mm:ss" time in its ISO form.
 */
#include "watch/Alert.h"

#include "identities/Cp1252.h"

#include <algorithm>
#include <cstdio>

namespace tovra {

std::string AlertText(const Alert& alert) {
    // A line without a time starts with "-", so the columns after it stay in place.
    std::string text = alert.Time.value_or("-");
    text += alert.What == Alert::Kind::Join ? "  JOIN  " : "  FINDING  ";
    text += Cp1252ToUtf8(alert.Name);
    text += "  ";
    text += alert.Address;
    text += "  identity " + std::to_string(alert.Identity);
    if (alert.What == Alert::Kind::Join) {
        // Only a join says how its identity was reached; AlertText never reads a finding's
        // Matched.
        text += alert.Matched == Alert::Match::Name ? " by name" : " by address";
    }
    text += ", flagged: ";
    // Each kind of cheat once, in the order of the findings.
    std::vector<std::string_view> types;
    // Findings of one identity can share a type, e.g. Aimbot, Speed, Aimbot is written as "Aimbot,
    // Speed".
    for (const Alert::Flag& flag : alert.FlaggedBy) {
        if (std::find(types.begin(), types.end(), flag.Type) == types.end()) {
            types.push_back(flag.Type);
        }
    }
    for (std::size_t i = 0; i < types.size(); ++i) {
        text += (i == 0 ? "" : ", ") + Cp1252ToUtf8(types[i]);
    }
    text += "  " + Cp1252ToUtf8(alert.File) + ":" + std::to_string(alert.Line) + "\n";
    return text;
}

std::string JsonString(std::string_view text) {
    const std::string utf8 = Cp1252ToUtf8(text);
    std::string json = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    json += '"';
    return json;
}

std::string AlertJson(const Alert& alert) {
    std::string json = "{\"kind\":";
    json += alert.What == Alert::Kind::Join ? "\"join\"" : "\"finding\"";
    json += ",\"time\":";
    if (alert.Time) {
        std::string iso = *alert.Time;
        // Only the blank between date and clock becomes 'T': "2006-01-15 20:13:05" gives
        // "2006-01-15T20:13:05". A shorter or other text passes as it is.
        if (iso.size() > 10 && iso[10] == ' ') {
            iso[10] = 'T';
        }
        json += JsonString(iso);
    } else {
        json += "null";
    }
    json += ",\"address\":" + JsonString(alert.Address);
    json += ",\"name\":" + JsonString(alert.Name);
    json += ",\"identity\":" + std::to_string(alert.Identity);
    json += ",\"matched\":";
    // A finding keeps Match::None and so writes null.
    json += alert.Matched == Alert::Match::Address ? "\"address\""
            : alert.Matched == Alert::Match::Name  ? "\"name\""
                                                   : "null";
    json += ",\"flagged_by\":[";
    for (std::size_t i = 0; i < alert.FlaggedBy.size(); ++i) {
        const Alert::Flag& flag = alert.FlaggedBy[i];
        json += i == 0 ? "{" : ",{";
        json += "\"address\":" + JsonString(flag.Address);
        json += ",\"name\":" + JsonString(flag.Name);
        json += ",\"type\":" + JsonString(flag.Type) + "}";
    }
    json += "],\"file\":" + JsonString(alert.File);
    json += ",\"line\":" + std::to_string(alert.Line) + "}\n";
    return json;
}

} // namespace tovra
