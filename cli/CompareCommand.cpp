/*
 * Implements `ostrel compare`. run checks that both roots open as folders, starts an
 * OSLCompareTool walk, and polls it every 10 ms: it forwards unreadable-item lines gathered by
 * TroubleCollector, redraws a progress line, and turns an interrupt into cancelAction. Once the
 * walk ends it locks the tool's tree and prints it in pre-order as text or JSON. The exit status
 * then comes from the signal, the trouble count and whether any difference was found.
 */
#include "cli/CompareCommand.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cli/JsonWriter.h"
#include "cli/TextWriter.h"
#include "compare/ItemDifferences.h"
#include "compare/OSLCompareTool.h"
#include "platform/Console.h"
#include "platform/OpenFolder.h"

namespace cli {

namespace {

using compare::OSLCompareTool;
using compare::ZRTreeItemsComparable;
using Node = ZRTreeItemsComparable::Node;

// Gathers what the comparison thread could not read, for the main thread to print.
class TroubleCollector : public compare::OSLCompareToolDelegate {
  public:
    // Called from the comparison thread while the main thread drains lines, hence the lock. _count
    // is never reset by take, so the exit status sees every failure even after its lines are
    // printed.
    void compareToolCannotRead(OSLCompareTool&, const std::string& path, int error) override {
        std::lock_guard guard(_lock);
        _lines.push_back("ostrel: cannot read " + TextWriter::printable(path) + ": " +
                         platform::Console::errorText(error));
        ++_count;
    }

    std::vector<std::string> take() {
        std::lock_guard guard(_lock);
        return std::exchange(_lines, {});
    }
    std::size_t count() {
        std::lock_guard guard(_lock);
        return _count;
    }

  private:
    std::mutex _lock;
    std::vector<std::string> _lines;
    std::size_t _count = 0;
};

const char* placeOf(std::uint16_t displayMode) {
    // The kBoth bit is tested first; otherwise the item is on the source side only or the
    // destination side only.
    if ((displayMode & ZRTreeItemsComparable::kBoth) != 0) {
        return "both";
    }
    return (displayMode & ZRTreeItemsComparable::kSourceOnly) != 0 ? "source" : "destination";
}

const char* markerOf(std::uint16_t displayMode) {
    // Same precedence as placeOf: "~" for both sides, "<" for source only, ">" for destination
    // only.
    if ((displayMode & ZRTreeItemsComparable::kBoth) != 0) {
        return "~";
    }
    return (displayMode & ZRTreeItemsComparable::kSourceOnly) != 0 ? "<" : ">";
}

const char* kindOf(services::ItemType type) {
    // Any item type other than a regular file, a directory or a symbolic link is reported as
    // "other".
    switch (type) {
        case services::ItemType::Regular:
            return "file";
        case services::ItemType::Directory:
            return "folder";
        case services::ItemType::SymbolicLink:
            return "link";
        default:
            return "other";
    }
}

// Visits the nodes below the root, a parent before its children, without recursion: the
// tree is as deep as the folders compared.
template <typename Visit>
void preOrder(const Node& root, Visit visit) {
    // Each entry holds a child list and the index of the next child to visit, so the stack grows
    // only with depth; the root itself is never visited.
    std::vector<std::pair<const std::vector<Node>*, std::size_t>> stack;
    stack.emplace_back(&root->childList(), 0);
    while (!stack.empty()) {
        auto& [children, next] = stack.back();
        if (next == children->size()) {
            stack.pop_back();
            continue;
        }
        // next is advanced before a deeper entry is pushed, because the push may move the stack
        // and leave the bound reference dangling.
        const Node& node = (*children)[next++];
        visit(*node);
        if (node->numberOfChilds() > 0) {
            stack.emplace_back(&node->childList(), 0);
        }
    }
}

void printText(const Node& root, std::ostream& out) {
    preOrder(root, [&](const ZRTreeItemsComparable& node) {
        // Prints e.g. "~ docs/a.txt  (size, modification date)"; the parentheses are left out when
        // there are no difference names, as for a one-sided item.
        out << markerOf(node.displayMode()) << ' ' << TextWriter::printable(node.relativePath());
        const auto names = compare::ItemDifferences::names(node.differences());
        for (std::size_t i = 0; i < names.size(); ++i) {
            out << (i == 0 ? "  (" : ", ") << names[i];
        }
        if (!names.empty()) {
            out << ')';
        }
        out << '\n';
    });
}

void printJson(const CompareCommand::Options& options, const Node& root, bool complete,
               std::ostream& out) {
    // Writes the JSON by hand, one item at a time during the walk, rather than building a value
    // first; complete is false when the walk was stopped.
    out << "{\n  \"source\": " << JsonWriter::quoted(options.source)
        << ",\n  \"destination\": " << JsonWriter::quoted(options.destination)
        << ",\n  \"complete\": " << (complete ? "true" : "false") << ",\n  \"items\": [";
    bool first = true;
    preOrder(root, [&](const ZRTreeItemsComparable& node) {
        out << (first ? "\n" : ",\n")
            << "    {\"path\": " << JsonWriter::quoted(node.relativePath()) << ", \"on\": \""
            << placeOf(node.displayMode()) << "\", \"kind\": \"" << kindOf(node.itemType())
            << "\", \"differences\": [";
        const auto names = compare::ItemDifferences::names(node.differences());
        for (std::size_t i = 0; i < names.size(); ++i) {
            out << (i == 0 ? "\"" : ", \"") << names[i] << '"';
        }
        out << "]}";
        first = false;
    });
    // first still true means no item was written, so the list closes as "items": [].
    out << (first ? "]\n}\n" : "\n  ]\n}\n");
}

// Checks a root before anything runs: a missing root is trouble, not an empty side.
bool rootIsFolder(const std::string& path, std::ostream& err) {
    int error = 0;
    if (platform::OpenFolder::open(path, &error)) {
        return true;
    }
    err << "ostrel: " << TextWriter::printable(path) << ": " << platform::Console::errorText(error)
        << '\n';
    return false;
}

}  // namespace

int CompareCommand::run(const Options& options, std::ostream& out, std::ostream& err,
                        const std::atomic<int>& interrupted) {
    // Both roots are checked before returning, so each bad root gets its own message, source
    // first.
    const bool sourceOk = rootIsFolder(options.source, err);
    if (!rootIsFolder(options.destination, err) || !sourceOk) {
        return kTrouble;
    }
    TroubleCollector trouble;
    OSLCompareTool tool(0);
    tool.compareItem(options.source, options.destination, &trouble);

    bool progressShown = false;
    // "\r\033[K" returns to the line start and erases it, so trouble lines and the final output
    // never share a line with the progress text.
    auto clearProgress = [&] {
        if (progressShown) {
            err << "\r\033[K" << std::flush;
            progressShown = false;
        }
    };
    int signal = 0;
    // Short naps, so that a signal stops the walk at once; the progress line is rewritten
    // less often.
    constexpr int kNapsPerProgressLine = 10;
    // Only the first interrupt is acted on: signal keeps its value and cancelAction is called
    // once. The progress line is redrawn about every tenth nap, roughly every 100 ms.
    for (int nap = 0; tool.isRunning(); ++nap) {
        if (signal == 0 && interrupted != 0) {
            signal = interrupted;
            tool.cancelAction();
        }
        std::vector<std::string> lines = trouble.take();
        if (!lines.empty()) {
            clearProgress();
            for (const std::string& line : lines) {
                err << line << '\n';
            }
        }
        if (options.progress && nap % kNapsPerProgressLine == 0) {
            err << "\r\033[Kostrel: " << tool.sourceProgress() << " source and "
                << tool.destinationProgress() << " destination items examined" << std::flush;
            progressShown = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The tree is read only after the walk has finished; trouble is drained once more for lines
    // added after the last poll.
    tool.waitUntilFinished();
    clearProgress();
    for (const std::string& line : trouble.take()) {
        err << line << '\n';
    }
    if (signal == 0 && interrupted != 0) {
        signal = interrupted;  // arrived as the walk was ending: the result is still whole
    }
    // Completeness comes from wasStopped, not from the signal: a signal that arrives as the walk
    // ends leaves complete true but still sets the exit status.
    const bool complete = !tool.wasStopped();

    Node root = tool.rootNode();
    // The tree lock is held from here to the end of run, covering both printing and the final
    // child count.
    auto lock = tool.lockTree();
    if (options.json) {
        printJson(options, root, complete, out);
    } else {
        printText(root, out);
    }
    if (!complete) {
        err << "ostrel: interrupted: the comparison is incomplete\n";
    }
    out.flush();
    // Priority is signal, then trouble, then differences; SIGINT (2) gives 130 even when the
    // output is whole.
    if (signal != 0) {
        return 128 + signal;
    }
    if (trouble.count() > 0) {
        return kTrouble;
    }
    return root->numberOfChilds() > 0 ? kDifferent : kSame;
}

}  // namespace cli
