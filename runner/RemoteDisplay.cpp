/*
 * Implements the runner display by turning each display call into a kDisplay message, which it
 * writes to an output descriptor through HelperProtocol. The message's "call" field names the
 * operation, and the fields "a", "b" and "c" hold its arguments. The static replay decodes such a
 * message back into the same call on another display, and detailsEvent and detailsOf do the same
 * for comparison details, so encoding and decoding sit side by side. All writes go through one
 * mutex and stop for good after the first failed write. Termination requests are stamped under a
 * second mutex and announced through a condition variable that waitForTermination waits on.
 */
#include "runner/RemoteDisplay.h"

#include <iostream>

#include "runner/ComparisonTreeWriter.h"

namespace runner {

namespace {

// Key holding the operation's name. The arguments go under the three short keys below, first to
// third, in the order of the interface method's parameters.
constexpr const char* kCall = "call";
constexpr const char* kFirst = "a";
constexpr const char* kSecond = "b";
constexpr const char* kThird = "c";

// Gives null when the key is absent and otherwise whatever asString gives, which the callers treat
// as null for a value that is not a string; presence and type are tested in one step.
const std::string* stringAt(const platform::Dictionary& fields, const char* key) {
    const platform::Value* value = fields.find(key);
    return value != nullptr ? value->asString() : nullptr;
}

const bool* boolAt(const platform::Dictionary& fields, const char* key) {
    const platform::Value* value = fields.find(key);
    return value != nullptr ? value->asBool() : nullptr;
}

// Accepts a real or an integer, so an integer 3 reads as 3.0. Gives nothing when the key is absent
// or holds any other type.
std::optional<double> realAt(const platform::Dictionary& fields, const char* key) {
    const platform::Value* value = fields.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const double* real = value->asReal()) {
        return *real;
    }
    if (const std::int64_t* integer = value->asInteger()) {
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

}  // namespace

RemoteDisplay::RemoteDisplay(int output, std::function<HelperMessage()> snapshot)
    : _output(output), _snapshot(std::move(snapshot)) {}

// The lock keeps messages written from different threads from interleaving on the output.
bool RemoteDisplay::send(const HelperMessage& message) {
    std::lock_guard guard(_sending);
    return sendLocked(message);
}

// The caller must hold _sending. _gone latches: after one failed write, every later call returns
// false without touching the output.
bool RemoteDisplay::sendLocked(const HelperMessage& message) {
    if (_gone) {
        return false;
    }
    if (!HelperProtocol::send(_output, message)) {
        _gone = true;
    }
    return !_gone;
}

// The event and the snapshot go out through two separate send calls, each taking the lock on its
// own, so another thread's message can fall between them. When _snapshot is empty, only the event
// is sent.
void RemoteDisplay::call(const char* name, platform::Dictionary arguments) {
    arguments.set(kCall, platform::Value(std::string(name)));
    send(HelperMessage{HelperProtocol::kDisplay, std::move(arguments)});
    if (_snapshot) {
        send(_snapshot());
    }
}

void RemoteDisplay::showActionError(const std::string& key) {
    // The console line stays with the helper too: its standard error is the window's.
    call("showActionError", {{kFirst, key}});
}

void RemoteDisplay::showActionDescription(const std::string& typeKey, const std::string& sourceName,
                                          const std::string& destinationName) {
    call("showActionDescription",
         {{kFirst, typeKey}, {kSecond, sourceName}, {kThird, destinationName}});
}

void RemoteDisplay::setStatusKey(const std::string& key) {
    call("setStatusKey", {{kFirst, key}});
}

void RemoteDisplay::setStatusText(const std::string& text) {
    call("setStatusText", {{kFirst, text}});
}

// "c" is set only when a value is given; replay turns a missing "c" back into nothing, so "leave
// the value as it is" survives the trip.
void RemoteDisplay::setProgressBar(bool determinate, bool visible, std::optional<double> value) {
    platform::Dictionary arguments{{kFirst, determinate}, {kSecond, visible}};
    if (value) {
        arguments.set(kThird, platform::Value(*value));
    }
    call("setProgressBar", std::move(arguments));
}

void RemoteDisplay::setStatisticsVisible(bool visible) {
    call("setStatisticsVisible", {{kFirst, visible}});
}

void RemoteDisplay::setCancelButtonToQuit() {
    call("setCancelButtonToQuit");
}

void RemoteDisplay::disableCancelButton() {
    call("disableCancelButton");
}

void RemoteDisplay::bringToFront() {
    call("bringToFront");
}

void RemoteDisplay::startStatisticsTimer() {
    call("startStatisticsTimer");
}

void RemoteDisplay::showCancelAlert(bool comparison) {
    call("showCancelAlert", {{kFirst, comparison}});
}

void RemoteDisplay::showComparisonView(const std::string& sourceName,
                                       const std::string& destinationName) {
    call("showComparisonView", {{kFirst, sourceName}, {kSecond, destinationName}});
}

void RemoteDisplay::comparisonProgress(double maximum, double current) {
    call("comparisonProgress", {{kFirst, maximum}, {kSecond, current}});
}

void RemoteDisplay::comparisonStarts() {
    call("comparisonStarts");
}

// Holds _sending for the whole tree and hands the writer sendLocked, because calling send would
// lock the same non-recursive mutex again. No snapshot follows the tree.
void RemoteDisplay::comparisonTree(const compare::ZRTreeItemsComparable::Node& root) {
    std::lock_guard guard(_sending);
    ComparisonTreeWriter::write(
        root, [this](const HelperMessage& message) { return sendLocked(message); });
}

void RemoteDisplay::comparisonEnds() {
    call("comparisonEnds");
}

// Details travel as their own event kind, with no snapshot after them.
void RemoteDisplay::showComparisonDetails(const ComparisonDetails& details) {
    send(detailsEvent(details));
}

void RemoteDisplay::setCanQuit(bool allowed) {
    call("setCanQuit", {{kFirst, allowed}});
}

void RemoteDisplay::terminate() {
    terminateAfter(0, false);
}

// Example: terminateAfter(0, false) and terminate() both send plain "terminate"; terminateAfter(2,
// true) sends "terminateAfter" with a=2 and b=true.
void RemoteDisplay::terminateAfter(double seconds, bool allowQuitting) {
    if (seconds <= 0 && !allowQuitting) {
        call("terminate");
    } else {
        call("terminateAfter", {{kFirst, seconds}, {kSecond, allowQuitting}});
    }
    {
        std::lock_guard guard(_ending);
        // The helper has nothing more to do; the window keeps its own pause.
        if (!_endAt) {
            // Only the first request is stamped; later ones leave _endAt as it is.
            _endAt = std::chrono::steady_clock::now();
        }
    }
    // Waiters recheck _endAt under the lock through their predicate, so notifying after the lock
    // is released loses no wakeup.
    _ended.notify_all();
}

// Writes to this process's own standard error; nothing is sent to the window.
void RemoteDisplay::log(const std::string& message) {
    std::cerr << message << std::endl;
}

bool RemoteDisplay::terminationRequested() const {
    std::lock_guard guard(_ending);
    return _endAt.has_value();
}

// True as soon as _endAt is set, and at once if it already is; false when the timeout passes
// first.
bool RemoteDisplay::waitForTermination(std::chrono::milliseconds timeout) {
    std::unique_lock guard(_ending);
    return _ended.wait_for(guard, timeout, [this] { return _endAt.has_value(); });
}

// The comparison tree, details and log have no case here and return false. Example:
// {"call":"setProgressBar","a":true,"b":false} with no "c" becomes setProgressBar(true, false,
// nothing).
bool RemoteDisplay::replay(const HelperMessage& event, RunnerDisplay& display) {
    const platform::Dictionary& f = event.fields;
    const std::string* name = stringAt(f, kCall);
    if (event.kind != HelperProtocol::kDisplay || name == nullptr) {
        return false;
    }
    const std::string* a = stringAt(f, kFirst);
    const std::string* b = stringAt(f, kSecond);
    const std::string* c = stringAt(f, kThird);
    // A key holding a bool gives null from stringAt, and one holding a string gives null from
    // boolAt, so each branch's checks also check type.
    const bool* flagA = boolAt(f, kFirst);
    const bool* flagB = boolAt(f, kSecond);
    const std::string& call = *name;
    // An argument that is missing or has the wrong type makes its branch fail and falls through to
    // the final false.
    if (call == "showActionError" && a) {
        display.showActionError(*a);
    } else if (call == "showActionDescription" && a && b && c) {
        display.showActionDescription(*a, *b, *c);
    } else if (call == "setStatusKey" && a) {
        display.setStatusKey(*a);
    } else if (call == "setStatusText" && a) {
        display.setStatusText(*a);
    } else if (call == "setProgressBar" && flagA && flagB) {
        display.setProgressBar(*flagA, *flagB, realAt(f, kThird));
    } else if (call == "setStatisticsVisible" && flagA) {
        display.setStatisticsVisible(*flagA);
    } else if (call == "setCancelButtonToQuit") {
        display.setCancelButtonToQuit();
    } else if (call == "disableCancelButton") {
        display.disableCancelButton();
    } else if (call == "bringToFront") {
        display.bringToFront();
    } else if (call == "startStatisticsTimer") {
        display.startStatisticsTimer();
    } else if (call == "showCancelAlert" && flagA) {
        display.showCancelAlert(*flagA);
    } else if (call == "showComparisonView" && a && b) {
        display.showComparisonView(*a, *b);
    } else if (call == "comparisonProgress" && realAt(f, kFirst) && realAt(f, kSecond)) {
        display.comparisonProgress(*realAt(f, kFirst), *realAt(f, kSecond));
    } else if (call == "comparisonStarts") {
        display.comparisonStarts();
    } else if (call == "comparisonEnds") {
        display.comparisonEnds();
    } else if (call == "setCanQuit" && flagA) {
        display.setCanQuit(*flagA);
    } else if (call == "terminate") {
        display.terminate();
    } else if (call == "terminateAfter" && realAt(f, kFirst) && flagB) {
        display.terminateAfter(*realAt(f, kFirst), *flagB);
    } else {
        return false;
    }
    return true;
}

// A cut text ends in "...", so it is three bytes longer than the limit: a 70000-byte path becomes
// its first 65536 bytes plus "...".
HelperMessage RemoteDisplay::detailsEvent(const ComparisonDetails& details) {
    // Three paths and two attribute lists at their longest, and a dozen short lines, stay
    // well under the message size limit.
    auto cut = [](const std::string& text, std::size_t most) {
        return platform::Value(text.size() <= most ? text : text.substr(0, most) + "...");
    };
    constexpr std::size_t kPathMost = 64 * 1024;
    constexpr std::size_t kNamesMost = 192 * 1024;
    constexpr std::size_t kLineMost = 1024;
    platform::Array lines;
    for (const ComparisonDetailLine& line : details.lines) {
        // Lines past kMaxDetailLines are dropped, which matches the cap that detailsOf enforces on
        // the other side.
        if (lines.size() == HelperProtocol::kMaxDetailLines) {
            break;
        }
        lines.emplace_back(platform::Array{cut(line.labelKey, kLineMost),
                                           cut(line.sourceText, kLineMost),
                                           cut(line.destinationText, kLineMost)});
    }
    platform::Dictionary fields{{"relativePath", cut(details.relativePath, kPathMost)},
                                {"sourcePath", cut(details.sourcePath, kPathMost)},
                                {"destinationPath", cut(details.destinationPath, kPathMost)},
                                {"sourceExists", details.sourceExists},
                                {"destinationExists", details.destinationExists},
                                {"aclDifferent", details.aclDifferent},
                                {"lines", std::move(lines)}};
    // The xattrs key is written only when there are attributes; detailsOf reads a missing key as
    // none.
    if (details.extendedAttributes) {
        fields.set("xattrs", platform::Value(platform::Array{
                                 cut(details.extendedAttributes->first, kNamesMost),
                                 cut(details.extendedAttributes->second, kNamesMost)}));
    }
    return HelperMessage{HelperProtocol::kComparisonDetails, std::move(fields)};
}

// One missing or wrong-typed field rejects the whole event, so partial details are never given
// back.
std::optional<ComparisonDetails> RemoteDisplay::detailsOf(const HelperMessage& event) {
    if (event.kind != HelperProtocol::kComparisonDetails) {
        return std::nullopt;
    }
    const platform::Dictionary& f = event.fields;
    const std::string* relativePath = stringAt(f, "relativePath");
    const std::string* sourcePath = stringAt(f, "sourcePath");
    const std::string* destinationPath = stringAt(f, "destinationPath");
    const bool* sourceExists = boolAt(f, "sourceExists");
    const bool* destinationExists = boolAt(f, "destinationExists");
    const bool* aclDifferent = boolAt(f, "aclDifferent");
    const platform::Value* lines = f.find("lines");
    // More lines than kMaxDetailLines rejects the event, as detailsEvent never sends more.
    if (!relativePath || !sourcePath || !destinationPath || !sourceExists || !destinationExists ||
        !aclDifferent || lines == nullptr || lines->asArray() == nullptr ||
        lines->asArray()->size() > HelperProtocol::kMaxDetailLines) {
        return std::nullopt;
    }
    // The texts of a string array of exactly `count` items.
    auto texts = [](const platform::Value& value,
                    std::size_t count) -> std::optional<std::vector<std::string>> {
        const platform::Array* array = value.asArray();
        if (array == nullptr || array->size() != count) {
            return std::nullopt;
        }
        std::vector<std::string> result;
        for (const platform::Value& item : *array) {
            if (item.asString() == nullptr) {
                return std::nullopt;
            }
            result.push_back(*item.asString());
        }
        return result;
    };
    ComparisonDetails details;
    details.relativePath = *relativePath;
    details.sourcePath = *sourcePath;
    details.destinationPath = *destinationPath;
    details.sourceExists = *sourceExists;
    details.destinationExists = *destinationExists;
    details.aclDifferent = *aclDifferent;
    // Each line must be an array of exactly three strings; one bad line rejects the whole event.
    for (const platform::Value& line : *lines->asArray()) {
        auto triple = texts(line, 3);
        if (!triple) {
            return std::nullopt;
        }
        details.lines.push_back({(*triple)[0], (*triple)[1], (*triple)[2]});
    }
    // Present but not exactly two strings rejects the event; absent leaves extendedAttributes
    // empty.
    if (const platform::Value* xattrs = f.find("xattrs")) {
        auto pair = texts(*xattrs, 2);
        if (!pair) {
            return std::nullopt;
        }
        details.extendedAttributes = std::make_pair((*pair)[0], (*pair)[1]);
    }
    return details;
}

}  // namespace runner
