#pragma once

#include <memory>
#include <vector>

#include "setup/ZRViewManager.h"
#include "setup/core/LanguageCodeTables.h"
#include "setup/core/LanguageList.h"

namespace Ui {
class LanguageView;
}

namespace setup {

class ActionSummary;

// The languages page of the clone tool: the localisation folders of the source's Apple
// applications, ticked to be kept. English can't be unticked.
class LanguageViewController : public ZRViewManager {
    Q_OBJECT
  public:
    explicit LanguageViewController(WizardHost& host, QObject* parent = nullptr);
    ~LanguageViewController() override;

    void willBeDisplayed() override;
    void nextButtonAction() override;

    Ui::LanguageView& form() const { return *_form; }
    const std::vector<LanguageList::Entry>& languages() const { return _languageList; }
    bool isScanning() const { return _scanning > 0; }
    ActionSummary* actionSummaryController() const { return _actionSummaryController.get(); }

    // Shows a scan's list and ends the waiting state.
    void setLanguages(std::vector<LanguageList::Entry> list);

  signals:
    void languagesShown();

  private:
    void reloadTable();
    void rowClicked(int row);

    std::unique_ptr<Ui::LanguageView> _form;
    std::vector<LanguageList::Entry> _languageList;
    LanguageCodeTables _tables;
    int _scanning = 0;
    std::unique_ptr<ActionSummary> _actionSummaryController;
};

}  // namespace setup
