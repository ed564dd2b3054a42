#pragma once

#include <memory>

#include "setup/ZRViewManager.h"

namespace Ui {
class CloneOptionsView;
}

namespace setup {

class ActionSummary;
class LanguageViewController;

// The second page of the clone tool: permission repair, users and all languages. Keeping
// only some languages leads to the languages page, else straight to the summary.
class CloneOptionsController : public ZRViewManager {
    Q_OBJECT
  public:
    explicit CloneOptionsController(WizardHost& host, QObject* parent = nullptr);
    ~CloneOptionsController() override;

    void willBeDisplayed() override;
    void nextButtonAction() override;

    Ui::CloneOptionsView& form() const { return *_form; }
    LanguageViewController* languageController() const { return _languageController.get(); }
    ActionSummary* actionSummaryController() const { return _actionSummaryController.get(); }

  private:
    std::unique_ptr<Ui::CloneOptionsView> _form;
    std::unique_ptr<LanguageViewController> _languageController;
    std::unique_ptr<ActionSummary> _actionSummaryController;
};

}  // namespace setup
