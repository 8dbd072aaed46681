#include "platform/application.h"

#include "nameformat.h"
#include "platform/prompts.h"

#include <QEvent>
#include <QLibraryInfo>
#include <QPalette>
#include <QTextStream>

#include <cmath>
#include <new>
#include <stdexcept>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The most freed memory an allocator arena keeps at its end instead of
// handing it back to the system. The C library gives each thread that
// allocates an arena of its own (the folder walk's thread, the I/O pool's
// threads) and hands a new thread whichever arena is free. With 32 MB kept,
// each arena that had held a list of 100,000 paths kept it after the list
// was freed, and the next fill's walk, given another arena, made its paths
// anew beside it: five refreshes grew the resident memory by 6 to 27 %.
// malloc_trim, which the file list calls after a refill, gives back the
// main arena's end but not that of a thread's arena. With 2 MB the five
// refreshes stay within 1 % of the first fill and the list fills as fast.
// Why not less: a batch's threads hold one to two MB each in their arenas,
// freed and taken again file after file, and with 1 MB (or the library's
// 128 KiB) a run of the batches faulted some 1,600 to 2,200 pages more.
// Keeping 32 MB and lowering the value only while a long list is freed was
// tried: two runs of six still grew by 13 % (most likely the short paths,
// which the allocator keeps unmerged in its "fast" bins and merges only
// later, when 32 MB are kept again).
// Setting the value also fixes the threshold for large blocks at 128 KiB,
// as before, instead of letting it rise with the largest block freed.
constexpr int kKeptFreeBytes = 2 * 1024 * 1024;

}  // namespace

TMelvarinApplication::TMelvarinApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
#endif
    QtTranslationInstalled =
        QtTranslation.load(QStringLiteral("qtbase_ru"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        installTranslator(&QtTranslation);
    MendSelectionColours();
}

double TMelvarinApplication::ContrastRatio(const QColor& A, const QColor& B) {
    // Relative luminance of sRGB colours, as WCAG 2 defines it.
    const auto Luminance = [](const QColor& C) {
        const auto Linear = [](double V) {
            return V <= 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * Linear(C.redF()) + 0.7152 * Linear(C.greenF()) + 0.0722 * Linear(C.blueF());
    };
    const double La = Luminance(A);
    const double Lb = Luminance(B);
    return (qMax(La, Lb) + 0.05) / (qMin(La, Lb) + 0.05);
}

QPalette TMelvarinApplication::WithReadableSelection(QPalette Palette, double Ratio) {
    for (const QPalette::ColorGroup Group : {QPalette::Active, QPalette::Inactive}) {
        const QColor Text = Palette.color(Group, QPalette::HighlightedText);
        QColor Back = Palette.color(Group, QPalette::Highlight);
        // Away from the text: darker under light text, lighter under dark.
        const bool LightText = ContrastRatio(Text, Qt::black) >= ContrastRatio(Text, Qt::white);
        for (int Step = 0; Step < 100 && ContrastRatio(Text, Back) < Ratio; ++Step) {
            float H = 0;
            float S = 0;
            float L = 0;
            Back.getHslF(&H, &S, &L);
            L = LightText ? qMax(0.0F, L - 0.01F) : qMin(1.0F, L + 0.01F);
            Back.setHslF(H, S, L);
        }
        if (Back != Palette.color(Group, QPalette::Highlight)) {
            Palette.setColor(Group, QPalette::Highlight, Back);
        }
    }
    return Palette;
}

void TMelvarinApplication::MendSelectionColours() {
    const QPalette Current = palette();
    const QPalette Mended = WithReadableSelection(Current);
    if (Mended != Current) {
        MendingPalette = true;
        setPalette(Mended);
        MendingPalette = false;
    }
}

bool TMelvarinApplication::event(QEvent* Event) {
    const bool Result = QApplication::event(Event);
    if (Event->type() == QEvent::ApplicationPaletteChange && !MendingPalette) {
        MendSelectionColours();
    }
    return Result;
}

bool TMelvarinApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        ShowException(std::current_exception());
    }
    return false;
}

QString TMelvarinApplication::ExceptionText(std::exception_ptr Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const EReplacementError& E) {
        return E.Text();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Недостаточно памяти");
    } catch (const std::exception& E) {
        return QString::fromUtf8(E.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

void TMelvarinApplication::ShowException(std::exception_ptr Error) {
    const QString Text = ExceptionText(Error);
    // An error raised while the error box itself is up goes to stderr only,
    // so errors cannot stack boxes on each other.
    if (ErrorPrompts == nullptr || InErrorBox) {
        QTextStream(stderr) << Text << '\n';
        return;
    }
    InErrorBox = true;
    try {
        ErrorPrompts->Error(Text);
    } catch (...) {
        QTextStream(stderr) << Text << '\n';
    }
    InErrorBox = false;
}

void ShowHandlerException(IPrompts& Prompts, std::exception_ptr Error) {
    if (auto* App = qobject_cast<TMelvarinApplication*>(QCoreApplication::instance())) {
        App->ShowException(Error);
    } else {
        Prompts.Error(TMelvarinApplication::ExceptionText(Error));
    }
}
