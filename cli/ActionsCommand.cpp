/*
 * Lists the user's stored actions for `ostrel actions`. run collects what store.list returns for
 * the saved, temporary and application folders, sorts them newest first, then marks each with what
 * the wizard's previous-actions menu would do with it. The same Listed records are rendered either
 * as aligned text rows or as one JSON document. The wizard menu is only loaded when both the saved
 * and temporary folders already exist, because loading it would create them. The output is built
 * whole and returned with status 0.
 */
#include "cli/ActionsCommand.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/JsonWriter.h"
#include "cli/TextWriter.h"
#include "platform/NoFollowPath.h"
#include "platform/Value.h"
#include "setup/core/PreviousActions.h"

namespace cli {

namespace {

using model::OstrelAction;
using platform::Value;
using setup::ActionStore;
using setup::PreviousActions;

// One listed action file plus the wizard's view of it; menuTag stays empty and removedByWizard
// false when the menu was not consulted or does not name the file.
struct Listed {
    ActionStore::ListedAction item;
    std::optional<int> menuTag;    // offered by the wizard's previous-actions menu
    bool removedByWizard = false;  // the wizard removes it at the next visit of its page
};

// Newest first; an action never run comes after every dated one.
bool newerFirst(const Listed& a, const Listed& b) {
    // Dates are compared only when both exist; otherwise a goes first only when it has a date and
    // b has none, so two undated actions compare equal and stable_sort keeps their folder order.
    const auto& da = a.item.action.lastExecution();
    const auto& db = b.item.action.lastExecution();
    if (da && db) {
        return *da > *db;
    }
    return da.has_value() && !db.has_value();
}

// The folder counts as present when openFolder, walking from home through kApplicationFolder into
// the folder's name without following links, yields a non-negative descriptor.
bool folderExists(const ActionStore& store, ActionStore::Folder folder) {
    std::filesystem::path relative = ActionStore::kApplicationFolder;
    relative /= ActionStore::folderName(folder);
    return platform::NoFollowPath::openFolder(store.home(), relative).get() >= 0;
}

// What the wizard's menu would do with each file. Loading the menu makes the two folders
// when they are missing, so it is only asked when both are there: listing changes nothing.
void markWizardMenu(const ActionStore& store, std::vector<Listed>& listed) {
    // If either folder is missing, every entry keeps its unmarked defaults.
    if (!folderExists(store, ActionStore::Folder::Saved) ||
        !folderExists(store, ActionStore::Folder::Temporary)) {
        return;
    }
    const PreviousActions menu = PreviousActions::load(store);
    for (Listed& l : listed) {
        // Both menu lists are searched and a later match overwrites an earlier tag, so a file
        // found in savedByOstrel ends with that list's tag.
        for (const auto* entries : {&menu.savedByUser(), &menu.savedByOstrel()}) {
            for (const PreviousActions::Entry& entry : *entries) {
                if (entry.file == l.item.file) {
                    l.menuTag = entry.tag;
                }
            }
        }
        const auto& removed = menu.filesToRemove();
        // Set independently of menuTag; wizardText reports removal ahead of being listed.
        l.removedByWizard = std::find(removed.begin(), removed.end(), l.item.file) != removed.end();
    }
}

std::string typeName(std::int32_t type) {
    // An empty label key means the action has no tool type chosen.
    std::string label = OstrelAction::typeLabelKey(type);
    return label.empty() ? "no tool chosen" : label;
}

const char* folderWord(ActionStore::Folder folder) {
    switch (folder) {
        case ActionStore::Folder::Temporary:
            return "temporary";
        case ActionStore::Folder::Saved:
            return "saved";
        default:
            return "application";
    }
}

std::string filePath(const ActionStore& store, const ActionStore::StoredFile& file) {
    return (store.folderPath(file.folder) / file.name).string();
}

std::string row(const std::string& label, const std::string& value) {
    std::string line = "    " + label;
    // Pads the indented label to 24 columns, with at least one space after long labels: "
    // Network volume" (18 characters) gets 6 spaces before the value.
    line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
    return line + value + "\n";
}

std::string shown(const std::optional<std::string>& text) {
    return text ? TextWriter::printable(*text) : "(none)";
}

std::string wizardText(const Listed& l) {
    if (l.removedByWizard) {
        return "removed at its next visit";
    }
    return l.menuTag ? "listed" : "not listed";
}

// One block per action: the title, then rows; the network volume row appears only for remote
// copies, and status shows the number with the folder word.
std::string text(const ActionStore& store, const std::vector<Listed>& listed) {
    std::string out = "Actions: " + std::to_string(listed.size()) + "\n";
    for (const Listed& l : listed) {
        const OstrelAction& a = l.item.action;
        out += "  " + (a.title() ? TextWriter::printable(*a.title()) : "(untitled)") + "\n";
        out += row("Type", typeName(a.type()));
        out += row("Source", shown(a.sourceVolumePath()));
        out += row("Destination", shown(a.destinationVolumePath()));
        if (a.isRemoteCopy()) {
            out += row("Network volume", shown(a.destinationRemotePath()));
        }
        out +=
            row("Last execution", a.lastExecution() ? a.lastExecution()->description() : "(never)");
        out +=
            row("Status", std::to_string(a.status()) + " (" + folderWord(l.item.file.folder) + ")");
        out += row("File", TextWriter::printable(filePath(store, l.item.file)));
        out += row("Wizard menu", wizardText(l));
    }
    return out;
}

Value optionalString(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value();
}

// Same fields as the text form, but absent optionals become JSON null, and networkVolume is null
// for any action that is not a remote copy.
std::string json(const ActionStore& store, const std::vector<Listed>& listed) {
    platform::Array actions;
    for (const Listed& l : listed) {
        const OstrelAction& a = l.item.action;
        actions.push_back(platform::Dictionary{
            {"title", optionalString(a.title())},
            {"type", static_cast<std::int64_t>(a.type())},
            {"typeName", typeName(a.type())},
            {"source", optionalString(a.sourceVolumePath())},
            {"destination", optionalString(a.destinationVolumePath())},
            {"networkVolume",
             a.isRemoteCopy() ? optionalString(a.destinationRemotePath()) : Value()},
            {"lastExecution", a.lastExecution() ? Value(*a.lastExecution()) : Value()},
            {"status", a.status()},
            {"folder", folderWord(l.item.file.folder)},
            {"file", filePath(store, l.item.file)},
            {"uuid", optionalString(a.UUID())},
            {"wizardMenuTag", l.menuTag ? Value(*l.menuTag) : Value()},
            {"removedByWizard", l.removedByWizard},
        });
    }
    return JsonWriter::write(
        platform::Dictionary{{"home", store.home().string()}, {"actions", std::move(actions)}});
}

}  // namespace

// Folders are listed in the order saved, temporary, application; the stable sort keeps that order
// among undated actions. The error field stays empty.
CommandOutcome ActionsCommand::run(const ActionStore& store, bool asJson) {
    std::vector<Listed> listed;
    for (auto folder : {ActionStore::Folder::Saved, ActionStore::Folder::Temporary,
                        ActionStore::Folder::Application}) {
        for (auto& item : store.list(folder)) {
            listed.push_back({std::move(item), std::nullopt, false});
        }
    }
    std::stable_sort(listed.begin(), listed.end(), newerFirst);
    markWizardMenu(store, listed);
    return {0, asJson ? json(store, listed) : text(store, listed), {}};
}

}  // namespace cli
