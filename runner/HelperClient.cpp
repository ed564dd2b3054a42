/*
 * Runs the privileged helper as a child process whose standard input and output are pipes, and
 * turns the framed messages it sends into calls on the window's display. launchActionFromFile
 * spawns it and sends hello and then start. A reader thread then owns the read end and the tree
 * reader, while requests from the window go out under the _requesting mutex. State events update
 * atomics, and set the copy start and the counts under _stateLock, which the window reads from its
 * own thread. The destructor closes the request pipe first, then joins the reader and reaps the
 * child.
 */
#include "runner/HelperClient.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "model/ActionFile.h"
#include "runner/RemoteDisplay.h"
#include "runner/RunnerCommandLine.h"

extern char** environ;

namespace runner {

namespace {

constexpr const char* kHelperEndedKey = "Error Loading Label";

// Resets the descriptor to -1 so a later call, such as the destructor's after helperDamaged, does
// nothing.
void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

HelperClient::HelperClient(RunnerDisplay& display, std::vector<std::string> helperCommand,
                           std::vector<std::string> languageArguments)
    : _display(display),
      _command(std::move(helperCommand)),
      _languageArguments(std::move(languageArguments)) {}

HelperClient::~HelperClient() {
    {
        // Closed under the lock so no request is writing at that moment. The helper sees its input
        // end, stops and closes its output, and that lets the reader's blocking read return so the
        // join below can finish.
        std::lock_guard guard(_requesting);
        closeIfOpen(_toHelper);
    }
    if (_reader.joinable()) {
        _reader.join();
    }
    // Closed only after the join, since the reader thread reads from it until then.
    closeIfOpen(_fromHelper);
    if (_pid > 0) {
        int status = 0;
        // Reaps the child, retrying when a signal interrupts the wait.
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void HelperClient::launchActionFromFile(const std::string& path) {
    // Read as the user, for the statistics' volume paths only: the helper reads the file again
    // and decides alone what runs.
    _action = model::ActionFile::read(path);

    int toHelper[2];
    int fromHelper[2];
    // With O_CLOEXEC, the helper inherits only the two ends that are dup2'ed onto its standard
    // input and output. If it also kept the write end of its own input, it would never see that
    // input end.
    if (::pipe2(toHelper, O_CLOEXEC) != 0) {
        helperEnded(false);
        return;
    }
    if (::pipe2(fromHelper, O_CLOEXEC) != 0) {
        ::close(toHelper[0]);
        ::close(toHelper[1]);
        helperEnded(false);
        return;
    }
    // Argument order: the helper command, the action file's path, the language arguments, then the
    // title argument.
    std::vector<std::string> arguments = _command;
    arguments.push_back(path);
    arguments.insert(arguments.end(), _languageArguments.begin(), _languageArguments.end());
    arguments.push_back(
        RunnerCommandLine::helperTitleArgument(_action ? _action->title() : std::nullopt, path));
    // argv points into the strings of arguments, which must outlive the posix_spawn call.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toHelper[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromHelper[1], STDOUT_FILENO);
    int spawned = ::posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    // The child's ends were closed just above, so once the helper exits the read end reaches end
    // of stream.
    _toHelper = toHelper[1];
    _fromHelper = fromHelper[0];
    if (spawned != 0) {
        // With _pid at -1 the destructor skips waitpid. Because _welcomed is still false,
        // helperEnded reports the rights as not granted.
        _pid = -1;
        helperEnded(false);
        return;
    }
    // The reader starts before the first request so that no event the helper sends is left unread.
    _reader = std::thread([this] { readEvents(); });
    request(HelperMessage{HelperProtocol::kHello, {{"version", HelperProtocol::kVersion}}});
    request(HelperMessage{HelperProtocol::kStart, {}});
}

void HelperClient::request(const HelperMessage& message) {
    std::lock_guard guard(_requesting);
    // After a failed send the descriptor is closed, so every later request is dropped silently and
    // the helper sees its input end.
    if (_toHelper >= 0 && !HelperProtocol::send(_toHelper, message)) {
        closeIfOpen(_toHelper);
    }
}

void HelperClient::readEvents() {
    for (;;) {
        HelperMessage event;
        HelperProtocol::Received received = HelperProtocol::receive(_fromHelper, &event);
        if (received == HelperProtocol::Received::Damaged) {
            helperDamaged();
            return;
        }
        // End of stream, and any other result that is not a message, counts as the helper ending
        // without a finished message.
        if (received != HelperProtocol::Received::Message) {
            helperEnded(false);
            return;
        }
        switch (_treeReader.accept(event)) {
            case ComparisonTreeReader::Outcome::NotTree:
                break;
            case ComparisonTreeReader::Outcome::Pending:
                // Tree messages are consumed whole by the tree reader and never reach the dispatch
                // below.
                continue;
            case ComparisonTreeReader::Outcome::Complete:
                _display.comparisonTree(_treeReader.tree());
                continue;
            case ComparisonTreeReader::Outcome::Damaged:
                helperDamaged();
                return;
        }
        // A tree's messages come together, nothing between them.
        if (_treeReader.receiving()) {
            helperDamaged();
            return;
        }
        if (event.kind == HelperProtocol::kWelcome) {
            _welcomed = true;
        } else if (event.kind == HelperProtocol::kComparisonDetails) {
            std::optional<ComparisonDetails> details = RemoteDisplay::detailsOf(event);
            if (!details) {
                helperDamaged();
                return;
            }
            _display.showComparisonDetails(*details);
        } else if (event.kind == HelperProtocol::kDisplay) {
            RemoteDisplay::replay(event, _display);
        } else if (event.kind == HelperProtocol::kState) {
            applyState(event);
        } else if (event.kind == HelperProtocol::kFinished) {
            // The dereference relies on decode, which rejects a finished message unless exitStatus
            // is present and is an integer.
            _exitStatus = static_cast<int>(*event.fields.find("exitStatus")->asInteger());
            helperEnded(true);
            return;
        }
    }
}

// decode has already required progress, userCancels, stopTimer and exitStatus with their types, so
// each check here only guards the pointer.
void HelperClient::applyState(const HelperMessage& state) {
    const platform::Dictionary& f = state.fields;
    if (const platform::Value* value = f.find("progress"); value && value->asReal()) {
        _progress = *value->asReal();
    }
    if (const platform::Value* value = f.find("userCancels"); value && value->asBool()) {
        _userCancels = *value->asBool();
    }
    if (const platform::Value* value = f.find("stopTimer");
        value && value->asBool() && *value->asBool()) {
        // Only ever set here; it stays set until takeStopTimer clears it.
        _stopTimer = true;
    }
    if (const platform::Value* value = f.find("exitStatus"); value && value->asInteger()) {
        _exitStatus = static_cast<int>(*value->asInteger());
    }
    if (const platform::Value* value = f.find("copyStart"); value && value->asReal()) {
        std::lock_guard guard(_stateLock);
        // copyStart comes as seconds since the clock's epoch, held in a double, and is converted
        // to the clock's own duration.
        _copyStart = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(*value->asReal())));
    }
    // A state without all three counts (no copy yet) or with a negative one leaves the last
    // counts standing.
    auto count = [&f](const char* key) -> std::optional<std::uint64_t> {
        const platform::Value* value = f.find(key);
        if (value == nullptr || value->asInteger() == nullptr || *value->asInteger() < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(*value->asInteger());
    };
    auto files = count("files");
    auto folders = count("folders");
    auto sourceItems = count("sourceItems");
    // With files 3, folders -1 and sourceItems 10, folders is nothing, so the earlier counts stay.
    if (files && folders && sourceItems) {
        std::lock_guard guard(_stateLock);
        _engineCounts = EngineCounts{*files, *folders, *sourceItems};
    }
}

// A copy is returned under the lock, because the reader thread may replace the counts at any time.
std::optional<EngineCounts> HelperClient::engineCounts() const {
    std::lock_guard guard(_stateLock);
    return _engineCounts;
}

// A helper that never answered was refused its rights (or could not start): the window ends
// quietly, as a refused authorisation always has. One that ended without saying so is an
// error the window shows before it quits.
void HelperClient::helperEnded(bool finished) {
    if (finished) {
        // A helper that sent its finished message needs nothing more here: exitStatus already
        // holds its status.
        return;
    }
    if (!_welcomed) {
        _display.log("Ostrel Action: administrator rights were not granted");
        _display.setCanQuit(true);
        _display.terminate();
        return;
    }
    _display.log("Ostrel Action: the privileged helper ended unexpectedly");
    _display.showActionError(kHelperEndedKey);
    _display.terminateAfter(5, true);
}

// Runs on the reader thread. If this happens before the welcome, helperEnded reports it as refused
// rights.
void HelperClient::helperDamaged() {
    {
        std::lock_guard guard(_requesting);
        closeIfOpen(_toHelper);
    }
    _display.log("Ostrel Action: the privileged helper sent a damaged message");
    helperEnded(false);
}

void HelperClient::requestComparisonDetails(const std::string& relativePath) {
    // A request the helper would refuse as damaged would end its run: such a path (from a
    // tree no helper sends) gets no answer instead.
    if (relativePath.size() > HelperProtocol::kMaxMessageSize / 2) {
        return;
    }
    request(HelperMessage{HelperProtocol::kDetails, {{"path", relativePath}}});
}

void HelperClient::cancelButtonAction(int tag) {
    request(HelperMessage{HelperProtocol::kCancelButton, {{"tag", std::int64_t{tag}}}});
}

void HelperClient::alertCancelCopyDidEnd(bool defaultButton) {
    // One message kind serves both alerts; comparison tells the helper which alert was answered.
    request(HelperMessage{HelperProtocol::kAlertAnswer,
                          {{"comparison", false}, {"defaultButton", defaultButton}}});
}

void HelperClient::alertCancelComparisonDidEnd(bool defaultButton) {
    request(HelperMessage{HelperProtocol::kAlertAnswer,
                          {{"comparison", true}, {"defaultButton", defaultButton}}});
}

bool HelperClient::takeStopTimer() {
    // The exchange reports each stop only once.
    return _stopTimer.exchange(false);
}

std::optional<std::chrono::system_clock::time_point> HelperClient::copyStart() const {
    std::lock_guard guard(_stateLock);
    return _copyStart;
}

const model::OstrelAction* HelperClient::action() const {
    // Null when the action file could not be read. Otherwise the pointer refers to the member and
    // stays valid only while no other launch replaces it.
    return _action ? &*_action : nullptr;
}

}  // namespace runner
