/*
 * Turns a journal problem, or the reason a file was left alone, into a phrase in Russian or
 * English. Each lookup walks a constant table to the row with the same enum value, and one shared
 * template picks the language; only a problem's phrase can then take in a detail.
 */
#include "journaltexts.h"

namespace JournalTexts {
namespace {

// "%1" stands for the problem's detail.
struct TProblemText {
    TJournalProblem::TKind Kind;
    const char* Russian;
    const char* English;
};
// Rows are found by Kind, not by position, so their order is free; of two rows with one Kind the
// first wins.
constexpr TProblemText kProblemTexts[] = {
    {TJournalProblem::ReadOnly, "папка журнала только для чтения", "its folder is read-only"},
    {TJournalProblem::ReadOnlyFile, "файл журнала только для чтения", "its file is read-only"},
    {TJournalProblem::DiskFull, "диск заполнен", "the disk is full"},
    {TJournalProblem::Busy, "журнал занят другой программой", "another program holds it"},
    {TJournalProblem::Damaged, "журнал повреждён", "it is damaged: %1"},
    {TJournalProblem::CannotOpen, "журнал не открывается: %1", "%1"},
    {TJournalProblem::Other, "журнал не открывается: %1", "%1"},
};

struct TLeftAloneText {
    TLeftAlone::TReason Reason;
    const char* Russian;
    const char* English;
};
// These phrases are returned as they stand: a "%1" here would be shown literally.
constexpr TLeftAloneText kLeftAloneTexts[] = {
    {TLeftAlone::ChangedSince, "изменён после команды", "changed since; left as it is"},
    {TLeftAlone::Missing, "файла больше нет", "no longer there"},
    {TLeftAlone::OtherFile, "под этим именем теперь другой файл",
     "another file bears this name now; left alone"},
    {TLeftAlone::NameTaken, "прежнее имя занято другим файлом",
     "its old name is taken by another file; left under its new name"},
    {TLeftAlone::InUse, "файл занят другой программой", "in use by another program"},
    {TLeftAlone::CannotWrite, "файл не удаётся записать", "cannot be written"},
    {TLeftAlone::GoneFromTrash, "удалён из корзины", "emptied from the trash since"},
    {TLeftAlone::DeletedForGood, "удалён безвозвратно", "deleted for good"},
};

// Serves both row types, which need only share the two field names.
template <typename TRow>
QString Column(const TRow& Row, TLanguage Language) {
    return QString::fromUtf8(Language == TLanguage::Russian ? Row.Russian : Row.English);
}

}  // namespace

QString ProblemText(const TJournalProblem& Problem, TLanguage Language) {
    for (const TProblemText& Row : kProblemTexts) {
        if (Row.Kind == Problem.Kind) {
            const QString Text = Column(Row, Language);
            // QString::arg warns when the text has no place marker, hence the test. Damaged with
            // detail "x" gives "it is damaged: x" in English.
            return Text.contains(QLatin1String("%1")) ? Text.arg(Problem.Detail) : Text;
        }
    }
    return {};
}

QString LeftAloneText(TLeftAlone::TReason Reason, TLanguage Language) {
    for (const TLeftAloneText& Row : kLeftAloneTexts) {
        if (Row.Reason == Reason) {
            return Column(Row, Language);
        }
    }
    // A reason without a row yields a null string, so a new reason needs its row above.
    return {};
}

}  // namespace JournalTexts
