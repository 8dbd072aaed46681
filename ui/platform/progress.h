#pragma once
// The progress of a long batch command: a dialog with a bar and a button to
// stop, which shows itself only when the run lasts longer than half a second,
// so short runs over a few files flash nothing. Commands see IProgress; tests
// give them a fake or none.

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

class IProgress {
  public:
    virtual ~IProgress() = default;
    // A run of Count steps begins.
    virtual void Start(const QString& Label, int Count) = 0;
    // Done steps are done; false when the user asked to stop.
    virtual bool Step(int Done) = 0;
    virtual void Finish() = 0;
};

class TProgressDialog final : public IProgress {
  public:
    explicit TProgressDialog(QWidget* Parent);
    ~TProgressDialog() override;
    void Start(const QString& Label, int Count) override;
    bool Step(int Done) override;
    void Finish() override;

  private:
    QWidget* Owner;
    std::unique_ptr<QProgressDialog> Dialog;
};
