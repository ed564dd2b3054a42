/*
 * Runs the languages page. On display it loads two code tables from the program's resources,
 * clears the list and builds the language entries of the action in the background, showing a
 * progress wheel until they arrive. Each row is a checkbox titled from the code tables and the
 * platform's language names. Clicks toggle entries through LanguageList, and the table is rebuilt
 * after each change. Next refuses while a scan runs, then writes the choices into the action and
 * moves on to the summary page.
 */
#include "setup/LanguageViewController.h"

#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QSignalBlocker>

#include "setup/ActionSummary.h"
#include "setup/BackgroundTask.h"
#include "setup/Ostrel_4AppDelegate.h"
#include "setup/ViewWithHeader.h"
#include "setup/WizardHost.h"
#include "ui_LanguageView.h"

namespace setup {

namespace {

std::string resourceText(const QString& name) {
    QFile file(QStringLiteral(":/codes/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing or unreadable resource yields an empty text, which is passed to fromText as it
        // is.
        return {};
    }
    return file.readAll().toStdString();
}

// The platform's name for a language or locale code, in the user's language.
std::optional<std::string> localeDisplayName(const std::string& code) {
    const QLocale locale(QString::fromStdString(code));
    // An unknown code gives the C locale, and so no name. An English locale is accepted only when
    // the code itself starts with "en"; for example "en_GB" passes, and nullopt tells the caller
    // that no name was found.
    if (locale.language() == QLocale::C ||
        (locale == QLocale(QLocale::English) && code.rfind("en", 0) != 0)) {
        return std::nullopt;
    }
    const QString name = QLocale().languageToString(locale.language());
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

}  // namespace

LanguageViewController::LanguageViewController(WizardHost& host, QObject* parent)
    : ZRViewManager(host, parent), _form(std::make_unique<Ui::LanguageView>()) {
    auto* view = new ViewWithHeader();
    _form->setupUi(view);
    setView(view);
    _form->languageTable->horizontalHeader()->hide();
    _form->languageTable->verticalHeader()->hide();
    _form->languageTable->horizontalHeader()->setStretchLastSection(true);
    _form->languageTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are never selected; a click goes to rowClicked, which toggles the entry and rebuilds
    // the table.
    _form->languageTable->setSelectionMode(QAbstractItemView::NoSelection);
    connect(_form->languageTable, &QTableWidget::cellClicked, this,
            [this](int row, int) { rowClicked(row); });
    connect(_form->selectAllButton, &QPushButton::clicked, this, [this] {
        LanguageList::selectAll(_languageList);
        reloadTable();
    });
    connect(_form->unselectAllButton, &QPushButton::clicked, this, [this] {
        LanguageList::unselectAll(_languageList);
        reloadTable();
    });
    connect(_form->nextButton, &QPushButton::clicked, this, [this] { nextButtonAction(); });
    connect(_form->previousButton, &QPushButton::clicked, this, [this] { previousButtonAction(); });
}

LanguageViewController::~LanguageViewController() {
    delete view();
}

void LanguageViewController::willBeDisplayed() {
    _form->progressWheel->show();
    _form->statusTF->setText(Ostrel_4AppDelegate::localized(LanguageList::kSearchingKey));
    _form->nextButton->setEnabled(false);
    // Cleared so the previous action's list is not shown while the new scan runs.
    _languageList.clear();
    _tables = LanguageCodeTables::fromText(resourceText(QStringLiteral("ISO639.txt")),
                                           resourceText(QStringLiteral("ISO3166.txt")));
    reloadTable();
    Action action = options();
    if (!action) {
        // Without an action the wait ends at once with an empty list, but Next still beeps.
        setLanguages({});
        return;
    }
    // As on the filters page, only the scan that brings the count back to zero has its list shown.
    ++_scanning;
    // The scan works on a copy: the page's action may move on while it runs.
    BackgroundTask::run(
        this, [copy = *action] { return LanguageList::buildLanguageItems(copy); },
        [this](std::vector<LanguageList::Entry> list) {
            --_scanning;
            if (_scanning == 0) {
                setLanguages(std::move(list));
            }
        });
}

void LanguageViewController::setLanguages(std::vector<LanguageList::Entry> list) {
    _languageList = std::move(list);
    reloadTable();
    _form->progressWheel->hide();
    _form->statusTF->clear();
    _form->nextButton->setEnabled(true);
    emit languagesShown();
}

void LanguageViewController::reloadTable() {
    QTableWidget* table = _form->languageTable;
    // The table emits no signals while its items are replaced.
    const QSignalBlocker quiet(table);
    table->setRowCount(static_cast<int>(_languageList.size()));
    const Localizer localize = Ostrel_4AppDelegate::localizer();
    for (std::size_t i = 0; i < _languageList.size(); ++i) {
        const LanguageList::Entry& entry = _languageList[i];
        const QString title = QString::fromStdString(
            _tables.rowTitle(entry.lprojFolderName, localeDisplayName, localize));
        auto* item = new QTableWidgetItem(title);
        // Rows without ItemIsEnabled are drawn greyed. Whether a click changes such a row is up to
        // LanguageList::toggle.
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable;
        if (!LanguageList::isEnglish(entry.lprojFolderName)) {
            flags |= Qt::ItemIsEnabled;
        }
        item->setFlags(flags);
        // The check mark only mirrors copyLanguage; a click changes the list, and the table is
        // rebuilt from it.
        item->setCheckState(entry.copyLanguage ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::AccessibleTextRole, title);
        table->setItem(static_cast<int>(i), 0, item);
    }
}

void LanguageViewController::rowClicked(int row) {
    // A negative row, or a toggle that reports no change, skips the rebuild.
    if (row < 0 || !LanguageList::toggle(_languageList, static_cast<std::size_t>(row))) {
        return;
    }
    reloadTable();
}

void LanguageViewController::nextButtonAction() {
    Action action = options();
    // Beeps rather than writing a list that is empty or not yet complete into the action.
    if (!action || isScanning()) {
        host().beep();
        return;
    }
    LanguageList::nextButtonAction(*action, _languageList);
    if (!_actionSummaryController) {
        _actionSummaryController = std::make_unique<ActionSummary>(host());
    }
    linkNext(_actionSummaryController.get());
    ZRViewManager::nextButtonAction();
}

}  // namespace setup
