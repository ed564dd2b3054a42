/*
 * Runs the filters page. A table lists the filters held by FiltersPageModel, an edit panel laid
 * over the page adds or changes one filter, and a forward step leads to the action summary. Each
 * button goes to the model, which returns a SaveOutcome; a failed save turns into a warning, and
 * the table is rebuilt from the model. willBeDisplayed starts a background computation of the
 * default mini-system filters, and nextButtonAction waits for that result before giving both lists
 * to the model. _computations counts the computations still running, so only the newest result is
 * kept.
 */
#include "setup/FiltersViewController.h"

#include <QButtonGroup>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>

#include "setup/ActionSummary.h"
#include "setup/BackgroundTask.h"
#include "setup/Ostrel_4AppDelegate.h"
#include "setup/ViewWithHeader.h"
#include "setup/WizardHost.h"
#include "setup/core/ApplicationScanner.h"
#include "setup/core/MiniSystemFilters.h"
#include "ui_FiltersView.h"

namespace setup {

FiltersViewController::FiltersViewController(WizardHost& host, QObject* parent)
    : ZRViewManager(host, parent),
      _form(std::make_unique<Ui::FiltersView>()),
      _model(DefaultFiltersFile(SetupUserFolder(host.userHome()))) {
    auto* view = new ViewWithHeader();
    _form->setupUi(view);
    setView(view);
    // The edit panel is laid over the page, not in its layout.
    view->layout()->removeWidget(_form->editFilterView);
    _form->editFilterView->hide();
    _typeGroup = new QButtonGroup(this);
    // The ids 10 to 14 are what checkedId() passes to the model as the filter type.
    // loadEditFilterView looks a button up by filter.type(), so a type outside 10 to 14 leaves the
    // previous radio checked.
    _typeGroup->addButton(_form->typeSuffixRadio, 10);
    _typeGroup->addButton(_form->typeFullNameRadio, 11);
    _typeGroup->addButton(_form->typeFullPathRadio, 12);
    _typeGroup->addButton(_form->typeNoCreationRadio, 13);
    _typeGroup->addButton(_form->typeEmptyFolderRadio, 14);

    QTableWidget* table = _form->filterTable;
    table->setHorizontalHeaderLabels(
        {Ostrel_4AppDelegate::localized("Type"), Ostrel_4AppDelegate::localized("Path")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    // Cells are never edited in place; every change goes through the edit panel. Extended
    // selection lets Remove act on several rows.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(table, &QTableWidget::itemSelectionChanged, this,
            &FiltersViewController::selectionChanged);
    connect(table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { loadEditFilterView(static_cast<std::size_t>(row)); });
    for (QPushButton* button :
         {_form->addFilterButton, _form->editFilterButton, _form->removeFilterButton}) {
        // One handler serves the three buttons; filtersButtons tells them apart by pointer.
        connect(button, &QPushButton::clicked, this, [this, button] { filtersButtons(button); });
    }
    connect(_form->appleAppsButton, &QPushButton::clicked, this, [this] {
        SaveOutcome saved;
        // Adds the Apple-application filters for the source volume; the outcome reports whether
        // the list could be saved.
        _model.addAppleAppsFilters(sourceVolume(), &saved);
        warnIfNotSaved(saved);
        reloadTable();
    });
    connect(_form->chooseButton, &QPushButton::clicked, this,
            &FiltersViewController::chooseTemplateItem);
    connect(_form->cancelButton, &QPushButton::clicked, this, [this] { editAction(false); });
    connect(_form->saveButton, &QPushButton::clicked, this, [this] { editAction(true); });
    connect(_typeGroup, &QButtonGroup::idClicked, this, &FiltersViewController::matrixChange);
    connect(_form->templateItemPathTF, &QLineEdit::textEdited, this, [this](const QString& text) {
        // While the user types, only the text decides whether Save is enabled.
        _form->saveButton->setEnabled(FiltersPageModel::saveEnabledForText(text.toStdString()));
    });
    connect(_form->nextButton, &QPushButton::clicked, this, [this] { nextButtonAction(); });
    connect(_form->previousButton, &QPushButton::clicked, this, [this] { previousButtonAction(); });
}

FiltersViewController::~FiltersViewController() {
    // The root widget was created without a parent, so it is deleted here. The table, the buttons
    // and the edit panel go with it as its children.
    delete view();
}

std::string FiltersViewController::sourceVolume() const {
    Action action = options();
    // Empty when there is no action or the action has no source volume path.
    return action ? action->sourceVolumePath().value_or("") : std::string();
}

void FiltersViewController::willBeDisplayed() {
    Action action = options();
    if (!action) {
        return;
    }
    // Cleared so that nextButtonAction waits for fresh defaults rather than using those of an
    // earlier display.
    _defaultMiniOsFilters.reset();
    // Each display raises the count, and each completion lowers it; only the completion that
    // brings it to zero stores its list. Example: two quick displays give 2; whichever finishes
    // first makes 1 and is dropped, and the other makes 0 and is kept.
    ++_computations;
    BackgroundTask::run(
        this,
        [copy = *action] {
            std::vector<std::string> others;
            // Only mini-system actions scan for non-Apple applications to exclude; "/" is scanned
            // when the action has no source volume.
            if (copy.type() == model::OstrelAction::kTypeMiniSystem) {
                others = ApplicationScanner::nonAppleApplicationPathToExclude(
                    copy.sourceVolumePath().value_or("/"));
            }
            return MiniSystemFilters::defaultFiltersForMiniOS(copy, others);
        },
        [this](std::vector<model::OSLFilter> filters) {
            if (--_computations == 0) {
                _defaultMiniOsFilters = std::move(filters);
                emit defaultFiltersComputed();
            }
        });
    // Its result tells whether the list was saved and how many new root filters were added.
    const FiltersPageModel::EntryResult entry = _model.willBeDisplayed(*action);
    reloadTable();
    _form->addFilterButton->setEnabled(true);
    _form->editFilterButton->setEnabled(false);
    _form->removeFilterButton->setEnabled(false);
    warnIfNotSaved(entry.saved);
    if (entry.newRootFilters > 0) {
        // Queued, so that the page is on screen before the alert comes.
        QTimer::singleShot(0, this, [this] {
            QMessageBox box(QMessageBox::Information,
                            Ostrel_4AppDelegate::localized(FiltersPageModel::kNewFiltersTitleKey),
                            Ostrel_4AppDelegate::localized(FiltersPageModel::kNewFiltersMessageKey),
                            QMessageBox::NoButton, host().mainWindow());
            box.addButton(Ostrel_4AppDelegate::localized(FiltersPageModel::kNewFiltersButtonKey),
                          QMessageBox::AcceptRole);
            box.exec();
        });
    }
}

void FiltersViewController::warnIfNotSaved(const SaveOutcome& outcome) {
    if (outcome.saved) {
        return;
    }
    // The list stays on screen; the user learns it will not be there next time.
    QMessageBox::warning(host().mainWindow(),
                         Ostrel_4AppDelegate::localized("Filters not saved Title"),
                         QString::fromStdString(outcome.why));
}

void FiltersViewController::reloadTable() {
    QTableWidget* table = _form->filterTable;
    const auto& filters = _model.filters();
    // setItem replaces and deletes the item already in a cell, so rows are refilled in place;
    // setRowCount drops any extra rows.
    table->clearSelection();
    table->setRowCount(static_cast<int>(filters.size()));
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const std::string key = model::OSLFilter::typeLabelKey(filters[i].type());
        table->setItem(
            static_cast<int>(i), 0,
            new QTableWidgetItem(key.empty() ? QString() : Ostrel_4AppDelegate::localized(key)));
        table->setItem(
            static_cast<int>(i), 1,
            new QTableWidgetItem(QString::fromStdString(filters[i].path().value_or(""))));
    }
    table->resizeColumnToContents(0);
    // The rebuilt table has no selection, so the buttons fall back to their no-selection states.
    selectionChanged();
}

void FiltersViewController::selectionChanged() {
    const auto rows = _form->filterTable->selectionModel()->selectedRows();
    // The button states depend only on how many rows are selected.
    const FiltersPageModel::ButtonStates states =
        FiltersPageModel::buttonsForSelection(static_cast<std::size_t>(rows.size()));
    _form->addFilterButton->setEnabled(states.add);
    _form->editFilterButton->setEnabled(states.edit);
    _form->removeFilterButton->setEnabled(states.remove);
}

void FiltersViewController::filtersButtons(QObject* sender) {
    const auto rows = _form->filterTable->selectionModel()->selectedRows();
    if (sender == _form->addFilterButton) {
        loadEditFilterView(std::nullopt);
    } else if (sender == _form->editFilterButton && rows.size() == 1) {
        loadEditFilterView(static_cast<std::size_t>(rows.front().row()));
    } else if (sender == _form->removeFilterButton) {
        std::vector<std::size_t> selected;
        for (const QModelIndex& index : rows) {
            selected.push_back(static_cast<std::size_t>(index.row()));
        }
        // The rows go to the model in selection order, unsorted, together with the source volume.
        warnIfNotSaved(_model.removeRows(std::move(selected), sourceVolume()));
        reloadTable();
    }
}

void FiltersViewController::loadEditFilterView(std::optional<std::size_t> row) {
    // A row past the end is ignored, so a row number that is out of date cannot index past the
    // list.
    if (row && *row >= _model.filters().size()) {
        return;
    }
    // editAction saves over this row, or adds a new filter when it is nullopt.
    _currentEditedRow = row;
    // Save stays off until the type, the text or a chosen item changes.
    _form->saveButton->setEnabled(false);
    if (row) {
        const model::OSLFilter& filter = _model.filters()[*row];
        if (QAbstractButton* button = _typeGroup->button(filter.type())) {
            button->setChecked(true);
        }
        _form->templateItemPathTF->setText(QString::fromStdString(filter.path().value_or("")));
        showTemplateIcon(QString::fromStdString(filter.path().value_or("")));
    } else {
        // A new filter starts as id 12, the full-path type.
        _typeGroup->button(12)->setChecked(true);
        _form->templateItemPathTF->clear();
        _form->templateIcon->clear();
        _form->templateIcon->hide();
    }
    QWidget* panel = _form->editFilterView;
    // Re-setting the parent hides the widget, so show() below is needed.
    panel->setParent(view());
    // Insets the panel 40 px on each side, 60 px at the top and 50 px at the bottom. Example: an
    // 800 by 600 view gives a panel at (40,60) of 720 by 490.
    panel->setGeometry(view()->rect().adjusted(40, 60, -40, -50));
    panel->raise();
    panel->show();
    _form->templateItemPathTF->setFocus();
}

bool FiltersViewController::isEditPanelShown() const {
    return _form->editFilterView->isVisible();
}

void FiltersViewController::showTemplateIcon(const QString& path) {
    QFileIconProvider icons;
    const QFileInfo info(path);
    // A path that does not exist on this machine gets the generic file icon.
    const QIcon icon = info.exists() ? icons.icon(info) : icons.icon(QFileIconProvider::File);
    _form->templateIcon->setPixmap(icon.pixmap(32, 32));
    _form->templateIcon->show();
}

void FiltersViewController::matrixChange() {
    std::optional<model::OSLFilter> edited;
    // The row is checked against the current size, because the list may have changed since the
    // panel opened.
    if (_currentEditedRow && *_currentEditedRow < _model.filters().size()) {
        edited = _model.filters()[*_currentEditedRow];
    }
    _form->saveButton->setEnabled(FiltersPageModel::saveEnabledForType(
        edited, _typeGroup->checkedId(), _form->templateItemPathTF->text().toStdString()));
}

void FiltersViewController::chooseTemplateItem() {
    auto* dialog = new QFileDialog(host().mainWindow());
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::ShowDirsOnly, false);
    dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once; the choice arrives through fileSelected, and the dialog deletes
    // itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
        const QString path = QString::fromStdString(
            FiltersPageModel::templatePathForChosenItem(chosen.toStdString()));
        _form->templateItemPathTF->setText(path);
        showTemplateIcon(chosen);
        _form->saveButton->setEnabled(true);
    });
    dialog->open();
}

void FiltersViewController::editAction(bool save) {
    if (save) {
        warnIfNotSaved(_model.saveEditedFilter(_currentEditedRow, _typeGroup->checkedId(),
                                               _form->templateItemPathTF->text().toStdString(),
                                               sourceVolume()));
        // Reset only after saving. A cancelled edit keeps its row, which the next
        // loadEditFilterView overwrites.
        _currentEditedRow.reset();
    }
    _form->editFilterView->hide();
    reloadTable();
}

void FiltersViewController::nextButtonAction() {
    Action action = options();
    if (!action) {
        host().beep();
        return;
    }
    if (action->type() == model::OstrelAction::kTypeMiniSystem) {
        // The mini-system list is being computed in the background; wait for it.
        while (!_defaultMiniOsFilters) {
            QEventLoop loop;
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            connect(this, &FiltersViewController::defaultFiltersComputed, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    _model.nextButtonAction(*action,
                            _defaultMiniOsFilters.value_or(std::vector<model::OSLFilter>{}));
    if (!_actionSummaryController) {
        // The summary page is made once and reused on later passes.
        _actionSummaryController = std::make_unique<ActionSummary>(host());
    }
    linkNext(_actionSummaryController.get());
    ZRViewManager::nextButtonAction();
}

}  // namespace setup
