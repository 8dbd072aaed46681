#pragma once
// A fill dialog whose modal showing is a script (tests of the batch fill).

#include "dialogs/fillform.h"

#include <functional>

class TScriptedFillForm final : public TFillForm {
  public:
    using TFillForm::TFillForm;
    std::function<int(TFillForm&)> Script;
    int Shown = 0;
    int Execute() override {
        ++Shown;
        return Script ? Script(*this) : int(kOk);
    }
};
