#include "cli/ConsoleDisplay.h"

#include <array>
#include <utility>

#include "cli/TextWriter.h"

namespace cli {

namespace {

// The English table of the runner for what a headless run says; console lines of the step
// machine that are meant for a reader get a plain form.
constexpr std::array<std::pair<const char*, const char*>, 4> kTexts{{
    {"Error action file does not exists", "The action file does not exist."},
    {"Error action file bad suffix", "This is not an Ostrel action file."},
    {"Error Loading Label", "The action file could not be read."},
    {"-[MainController launchActionFromFile:] the source or detination volume is missing !",
     "The source or destination volume is missing."},
}};

}  // namespace

ConsoleDisplay::ConsoleDisplay(std::ostream& err, platform::PlainLoopDispatcher& loop,
                               bool terminal)
    : _err(err), _loop(loop), _terminal(terminal) {}

std::string ConsoleDisplay::englishText(const std::string& keyOrText) {
    for (const auto& [key, text] : kTexts) {
        if (keyOrText == key) {
            return text;
        }
    }
    return keyOrText;
}

std::string ConsoleDisplay::statusText() const {
    std::lock_guard guard(_lock);
    return _status;
}

void ConsoleDisplay::say(const std::string& text) {
    std::lock_guard guard(_lock);
    // A refusal is said on the console and shown as the error: once is enough here.
    if (text == _lastSaid) {
        return;
    }
    _lastSaid = text;
    _err << (_terminal ? "\r\033[Kostrel: " : "ostrel: ") << TextWriter::printable(text)
         << std::endl;
}

void ConsoleDisplay::showActionError(const std::string& key) {
    _errorShown = true;
    say(englishText(key));
}

void ConsoleDisplay::setStatusKey(const std::string& key) {
    std::lock_guard guard(_lock);
    _status = key;
}

void ConsoleDisplay::setStatusText(const std::string& text) {
    std::lock_guard guard(_lock);
    _status = text;
}

void ConsoleDisplay::setProgressBar(bool, bool, std::optional<double> value) {
    if (value) {
        _progress = *value;
    }
}

void ConsoleDisplay::terminate() {
    if (!_canQuit) {
        return;
    }
    _terminate = true;
    _loop.quit();
}

void ConsoleDisplay::terminateAfter(double, bool) {
    // The window waits so that its error can be read; here it is on the terminal already.
    _canQuit = true;
    terminate();
}

void ConsoleDisplay::log(const std::string& message) {
    say(englishText(message));
}

}  // namespace cli
