#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "setup/ZRViewManager.h"
#include "setup/core/FiltersPageModel.h"

class QButtonGroup;

namespace Ui {
class FiltersView;
}

namespace setup {

class ActionSummary;

// The filters page of the mini-system tool: the user's own filters, kept per source volume,
// with their edit panel; the forward step adds the fixed mini-system filters and the list.
class FiltersViewController : public ZRViewManager {
    Q_OBJECT
  public:
    explicit FiltersViewController(WizardHost& host, QObject* parent = nullptr);
    ~FiltersViewController() override;

    void willBeDisplayed() override;
    void nextButtonAction() override;

    Ui::FiltersView& form() const { return *_form; }
    const FiltersPageModel& model() const { return _model; }
    bool defaultsReady() const { return _defaultMiniOsFilters.has_value(); }
    ActionSummary* actionSummaryController() const { return _actionSummaryController.get(); }

    // Opens the edit panel for a filter row, or for a new filter without one.
    void loadEditFilterView(std::optional<std::size_t> row);
    bool isEditPanelShown() const;

  signals:
    void defaultFiltersComputed();

  private:
    void reloadTable();
    void selectionChanged();
    void filtersButtons(QObject* sender);
    void editAction(bool save);
    void chooseTemplateItem();
    void matrixChange();
    void showTemplateIcon(const QString& path);
    void warnIfNotSaved(const SaveOutcome& outcome);
    std::string sourceVolume() const;

    std::unique_ptr<Ui::FiltersView> _form;
    QButtonGroup* _typeGroup = nullptr;
    FiltersPageModel _model;
    std::optional<std::vector<model::OSLFilter>> _defaultMiniOsFilters;
    std::optional<std::size_t> _currentEditedRow;
    int _computations = 0;
    std::unique_ptr<ActionSummary> _actionSummaryController;
};

}  // namespace setup
