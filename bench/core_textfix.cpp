// bench_core_textfix [files]: "melvarin-cli fix-text --dry-run" over a folder
// of files (10,000 by default) against "melvarin-cli show --json" over the
// same files, both as whole processes fed by --files0-from. A tenth of the
// files hold KOI8-R titles and a tenth Windows-1251 read as Latin-1 in an
// ID3v2 title; the rest Cyrillic and Latin text stored well. Each figure is
// the median of paired rounds (the order turned round each round). Aim: the
// dry run costs at most 1.5 times the show; exit status 2 when it is missed.

#include "benchrounds.h"
#include "benchspawn.h"
#include "cp1251.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Builds a folder of MP3-like files whose titles are stored in different encodings, then times two
// commands of the same program over them and compares the times. The helpers build the tags from
// the inside out: Field cuts or zero-pads a text to exactly 30 bytes, Slot joins such fields into
// the ID3v1 tag at a file's end, and Utf16Frame's result goes through Tag to become the ID3v2 tag
// at its start. The paths go into a list file that both commands read. A failed run ends the bench
// at once with status 1.
QByteArray Field(const QByteArray& B) {
    return B.left(30) + QByteArray(30 - qMin<qsizetype>(B.size(), 30), '\0');
}

// The parts must add up to 128 bytes: 3 + 30 + 30 + 30 + 4 + 28 + 3. The last three are the zero
// that marks ID3v1.1, the track and the genre; the explicit length keeps the literal from ending
// at its leading zero.
QByteArray Slot(const QByteArray& Title, const QByteArray& Artist) {
    return "TAG" + Field(Title) + Field(Artist) + Field("Album") + "2001" + QByteArray(28, '\0') +
           QByteArray("\0\x07\x11", 3);
}

// The payload is the encoding byte 1, a little-endian byte order mark and the text in the
// machine's own order, so the mark is true on little-endian machines. The size is plain big-endian
// and leaves out the 10 header bytes: "Группа крови 1" has 14 characters, so 3 + 28 = 31.
QByteArray Utf16Frame(const QByteArray& Id, const QString& Text) {
    QByteArray Payload("\x01\xFF\xFE", 3);
    Payload.append(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
    const quint32 N = quint32(Payload.size());
    const char Size[4] = {char(N >> 24), char(N >> 16), char(N >> 8), char(N)};
    return Id + QByteArray(Size, 4) + QByteArray(2, '\0') + Payload;
}

// Unlike the frame's size, the tag's size holds 7 bits a byte, so that no size byte has its top
// bit set: 200 is stored as 0, 0, 1, 72. It counts the frames and the 64 bytes of padding, but not
// the 10-byte header.
QByteArray Tag(const QByteArray& Frames) {
    const QByteArray Body = Frames + QByteArray(64, '\0');
    const quint32 N = quint32(Body.size());
    const char Size[4] = {char((N >> 21) & 0x7F), char((N >> 14) & 0x7F), char((N >> 7) & 0x7F),
                          char(N & 0x7F)};
    return QByteArray("ID3\x03\0\0", 6) + QByteArray(Size, 4) + Body;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QTemporaryDir Dir;
    if (!Dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const QStringList Titles{QStringLiteral("Звезда по имени Солнце"),
                             QStringLiteral("Группа крови"), QStringLiteral("Червона рута"),
                             QStringLiteral("Smoke on the Water"),
                             QStringLiteral("Последний герой")};
    QStringEncoder Koi8("KOI8-R");
    const QByteArray Audio(2048, '\xAA');
    QByteArray List;
    for (int i = 0; i < Count; ++i) {
        // The number keeps titles distinct. As 5 titles divide the cycle of 10 evenly, the KOI8-R
        // files take the first title and the misread ones the second.
        const QString Title = Titles[i % Titles.size()] + QStringLiteral(" %1").arg(i);
        QByteArray Head;
        QByteArray Tail;
        if (i % 10 == 0) {
            Tail = Slot(Koi8(Title), Koi8(QStringLiteral("Кино")));
        } else if (i % 10 == 1) {
            const QByteArray Bytes = Cp1251::Encode(Title).value_or(QByteArray());
            // Each Windows-1251 byte becomes the Latin-1 character of the same value, so "Г"
            // (0xC3) is stored as "Ã". The ID3v1 tag below gets the same bytes unconverted.
            Head = Tag(Utf16Frame("TIT2", QString::fromLatin1(Bytes)));
            Tail = Slot(Bytes, "Kino");
        } else {
            Tail = Slot(Cp1251::Encode(Title).value_or(QByteArray()),
                        Cp1251::Encode(QStringLiteral("Кино")).value_or(QByteArray()));
        }
        const QString Path =
            Dir.filePath(QStringLiteral("f%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        QFile F(Path);
        if (!F.open(QIODevice::WriteOnly) || F.write(Head + Audio + Tail) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(Path));
            return 1;
        }
        // Zero bytes separate the names, as no path can contain one.
        List += QFile::encodeName(Path) + '\0';
    }
    const QString ListPath = Dir.filePath(QStringLiteral("list"));
    QFile L(ListPath);
    if (!L.open(QIODevice::WriteOnly) || L.write(List) != List.size()) {
        return 1;
    }
    // Flushes the list to disk before the child processes open it; L itself lives until main ends.
    L.close();

    const std::string Cli =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/melvarin-cli")).toStdString();
    const std::string ListArg = ListPath.toStdString();
    // Points the settings and data folders into the temporary one, away from the user's own.
    const std::vector<std::string> Env{
        "XDG_CONFIG_HOME=" + Dir.filePath(QStringLiteral("config")).toStdString(),
        "XDG_DATA_HOME=" + Dir.filePath(QStringLiteral("data")).toStdString()};
    const auto Show = [&] {
        return Bench::RunProcess({Cli, "show", "--json", "--files0-from", ListArg}, {}, false, Env);
    };
    // The rounds are comparable only as long as the dry run leaves the files unchanged.
    const auto Fix = [&] {
        return Bench::RunProcess({Cli, "fix-text", "--dry-run", "--files0-from", ListArg}, {},
                                 false, Env);
    };
    Show();  // warm the page cache
    std::vector<double> ShowMs, FixMs, Ratios;
    for (int Round = 0; Round < Bench::kRounds; ++Round) {
        Bench::TProcessRun A, B;
        if (Round % 2 == 0) {
            A = Show();
            B = Fix();
        } else {
            B = Fix();
            A = Show();
        }
        // Checked before the times are stored, so a run that failed early cannot pass for a fast
        // one.
        if (A.Status != 0 || B.Status != 0) {
            std::fprintf(stderr, "melvarin-cli failed (show %d, fix-text %d)\n", A.Status,
                         B.Status);
            return 1;
        }
        ShowMs.push_back(A.Ms);
        FixMs.push_back(B.Ms);
        // Taken within the round, so a slow spell that hits both runs cancels out: 120/100 and
        // 240/200 both give 1.2. The median of these can differ from the quotient of the two
        // printed medians.
        Ratios.push_back(B.Ms / A.Ms);
    }
    const double Ratio = Bench::Median(Ratios);
    const auto [Low, High] = std::minmax_element(Ratios.begin(), Ratios.end());
    std::printf("| figure | fix-text --dry-run | show --json (floor) | ratio | spread | aim |\n");
    std::printf("|---|---:|---:|---:|---|---|\n");
    std::printf("| %d files | %.0f ms | %.0f ms | %.2f | %.2f-%.2f | <= 1.5 |\n", Count,
                Bench::Median(FixMs), Bench::Median(ShowMs), Ratio, *Low, *High);
    // Compares the unrounded ratio: 1.504 prints as 1.50 but still exits with 2.
    return Ratio <= 1.5 ? 0 : 2;
}
