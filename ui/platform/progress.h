#pragma once
// The progress of a long batch command: a dialog with a bar and a button to
// stop, which shows itself only when the run lasts longer than half a second,
// so short runs over a few files flash nothing. Commands see IProgress; tests
// give them a fake or none.
//
// The dialog shows itself at a step, never on a timer of its own: a command
// that asks a question before its first step (the first file cannot be
// written) waits in the question's event loop, where such a timer would put
// the progress box over the question, still at 0 %, and take its focus, so
// that the program looked frozen. At the first step after the question, the
// box shows below any question that comes next, which is owned by it.

#include <QElapsedTimer>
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

    // How long a run lasts before its dialog shows.
    static constexpr int kShowAfterMs = 500;

  private:
    class TDialog;
    QWidget* Owner;
    std::unique_ptr<TDialog> Dialog;
    QElapsedTimer Clock;
};
