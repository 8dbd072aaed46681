/*
 * Parses INI text into an ordered list of sections, each with its ordered entries, and answers
 * lookups on it. FromFile hands the bytes to FromBytes, which decodes them, splits them into lines
 * and fills the list in one pass. Lookups go through Find, a linear search ignoring letter case.
 * DecodeDataText and SplitLines keep no state and can be used alone.
 */
#include "inifile.h"

#include "cp1251.h"
#include "songinfo.h"

#include <QFile>
#include <QStringDecoder>

QString DecodeDataText(const QByteArray& Data) {
    QByteArrayView View(Data);
    if (View.startsWith("\xEF\xBB\xBF")) {
        View = View.sliced(3);
    }
    // Stateless makes a sequence cut off at the end count as an error, where a stateful decoder
    // would wait for more data.
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString Text = Utf8(View);
    // One bad sequence sends all the data to Windows-1251. The bytes CF F0 are such a case: CF
    // opens a two-byte sequence that F0 cannot continue.
    if (!Utf8.hasError()) {
        return Text;
    }
    return Cp1251::Decode(View);
}

QStringList SplitLines(const QString& Text) {
    QStringList Lines;
    qsizetype Start = 0;
    const qsizetype N = Text.size();
    for (qsizetype i = 0; i < N; ++i) {
        const QChar Ch = Text[i];
        if (Ch == u'\r' || Ch == u'\n') {
            Lines.append(Text.sliced(Start, i - Start));
            // Skips the LF of a CR LF pair, which would otherwise yield an extra empty line.
            if (Ch == u'\r' && i + 1 < N && Text[i + 1] == u'\n') {
                ++i;
            }
            Start = i + 1;
        }
    }
    if (Start < N) {
        Lines.append(Text.sliced(Start));
    }
    return Lines;
}

TIniFile TIniFile::FromFile(const QString& Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        return {};
    }
    return FromBytes(F.readAll());
}

TIniFile TIniFile::FromBytes(const QByteArray& Data) {
    TIniFile Ini;
    TSection* Current = nullptr;
    for (const QString& RawLine : SplitLines(DecodeDataText(Data))) {
        const QString Line = TrimBlanks(RawLine);
        if (Line.isEmpty() || Line.startsWith(u';')) {
            continue;
        }
        if (Line.startsWith(u'[')) {
            const qsizetype Close = Line.indexOf(u']');
            // For "[Main]" the bracket is at 5, so 4 characters are taken. Without a "]" the rest
            // of the line is the name; text after a "]" is ignored.
            const QString Name = TrimBlanks(Close < 0 ? Line.sliced(1) : Line.sliced(1, Close - 1));
            Current = const_cast<TSection*>(Ini.Find(Name));
            if (!Current) {
                Ini.SectionList.append(TSection{Name, {}});
                // Appending may move the list's elements, so the pointer is taken afresh after
                // each append.
                Current = &Ini.SectionList.last();
            }
            continue;
        }
        if (!Current) {
            continue;
        }
        const qsizetype Eq = Line.indexOf(u'=');
        if (Eq < 0) {
            continue;
        }
        const QString Key = TrimBlanks(Line.left(Eq));
        if (Key.isEmpty()) {
            continue;
        }
        bool Seen = false;
        for (const TEntry& E : Current->Entries) {
            if (E.first.compare(Key, Qt::CaseInsensitive) == 0) {
                Seen = true;
                break;
            }
        }
        if (!Seen) {
            Current->Entries.append({Key, TrimBlanks(Line.sliced(Eq + 1))});
        }
    }
    return Ini;
}

const TIniFile::TSection* TIniFile::Find(const QString& Section) const {
    for (const TSection& S : SectionList) {
        if (S.Name.compare(Section, Qt::CaseInsensitive) == 0) {
            return &S;
        }
    }
    return nullptr;
}

QStringList TIniFile::Sections() const {
    QStringList Names;
    for (const TSection& S : SectionList) {
        Names.append(S.Name);
    }
    return Names;
}

bool TIniFile::HasSection(const QString& Section) const {
    return Find(Section) != nullptr;
}

QList<TIniFile::TEntry> TIniFile::Entries(const QString& Section) const {
    const TSection* S = Find(Section);
    // An unknown section and an empty one look alike here; HasSection tells them apart.
    return S ? S->Entries : QList<TEntry>{};
}

QString TIniFile::Value(const QString& Section, const QString& Key, const QString& Default) const {
    if (const TSection* S = Find(Section)) {
        for (const TEntry& E : S->Entries) {
            if (E.first.compare(Key, Qt::CaseInsensitive) == 0) {
                // A key present with an empty value returns that empty text, not Default.
                return E.second;
            }
        }
    }
    return Default;
}
