#pragma once
// What the units of Service share and nothing else uses: the compiled file
// mask and the listing of one folder, read and sorted as the walk lists it.
// The walk one folder after another and the walk side by side
// (service_walk.cpp, service_side.cpp) both list folders through ListFolder, so both give the
// same order.

#include "browser/service.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace ServiceDetail {

// A compiled mask. "*" and "*.*" match everything; "*literal" is a suffix test;
// everything else goes through the general matcher.
class TMask {
  public:
    explicit TMask(const QString& Mask) : Pattern(Mask) {
        if (Mask == QLatin1String("*") || Mask == QLatin1String("*.*")) {
            Kind = kAll;
        } else if (Mask.startsWith(QLatin1Char('*')) && Mask.indexOf(QLatin1Char('*'), 1) < 0 &&
                   !Mask.contains(QLatin1Char('?'))) {
            Kind = kSuffix;
            Suffix = Mask.mid(1);
            bool Ascii = true;
            for (QChar C : Suffix) {
                Ascii = Ascii && C.unicode() < 0x80;
            }
            if (Ascii) {
                SuffixAscii = Suffix.toLatin1();
            }
        }
    }

    // The same for a name of plain ASCII bytes.
    bool MatchesAscii(const char* Name, size_t Length) const {
        switch (Kind) {
            case kAll:
                return true;
            case kSuffix:
                if (!SuffixAscii.isEmpty() || Suffix.isEmpty()) {
                    const size_t n = size_t(SuffixAscii.size());
                    return Length >= n &&
                           qstrnicmp(Name + Length - n, SuffixAscii.constData(), qsizetype(n)) == 0;
                }
                break;
            case kGeneral:
                break;
        }
        return Matches(QString::fromLatin1(Name, qsizetype(Length)));
    }

    bool Matches(const QString& Name) const {
        switch (Kind) {
            case kAll:
                return true;
            case kSuffix:
                return Name.endsWith(Suffix, Qt::CaseInsensitive);
            case kGeneral:
                break;
        }
        return Wild(Name, Pattern);
    }

    static bool Wild(QStringView Name, QStringView Pat) {
        qsizetype n = 0, p = 0, StarP = -1, StarN = 0;
        while (n < Name.size()) {
            if (p < Pat.size() && Pat[p] == QLatin1Char('*')) {
                StarP = p++;
                StarN = n;
            } else if (p < Pat.size() && (Pat[p] == QLatin1Char('?') ||
                                          Pat[p].toCaseFolded() == Name[n].toCaseFolded())) {
                ++p;
                ++n;
            } else if (StarP >= 0) {
                p = StarP + 1;
                n = ++StarN;
            } else {
                return false;
            }
        }
        while (p < Pat.size() && Pat[p] == QLatin1Char('*')) {
            ++p;
        }
        return p == Pat.size();
    }

  private:
    enum { kAll, kSuffix, kGeneral } Kind = kGeneral;
    QString Pattern;
    QString Suffix;
    QByteArray SuffixAscii;  // the suffix as bytes when it is plain ASCII
};

// Which folder a descriptor names, to enter none twice (link loops, a
// folder mounted again inside itself).
struct TDevIno {
    dev_t Dev;
    ino_t Ino;
    bool operator==(const TDevIno& O) const { return Dev == O.Dev && Ino == O.Ino; }
};

struct TDevInoHash {
    size_t operator()(const TDevIno& K) const {
        return std::hash<unsigned long long>()((unsigned long long)K.Ino * 1000003ULL ^
                                               (unsigned long long)K.Dev);
    }
};

// One entry of a folder: its name's bytes in the listing's arena; the decoded
// name only for names that are not plain ASCII.
struct TEntry {
    quint32 Offset = 0;
    quint32 Length = 0;
    bool IsDir = false;
    bool Ascii = true;
    QString Name;
};

// A folder's entries but "." and "..", sorted by name without regard to case.
// Names stay bytes until they are needed as text: plain ASCII names (nearly
// all) are sorted and matched as bytes.
struct TListing {
    std::vector<TEntry> Entries;
    std::string Arena;      // the names, each with its NUL: the *at calls take them as they are
    bool Complete = false;  // false when the folder could not be read to its end

    const char* NameOf(const TEntry& E) const { return Arena.data() + E.Offset; }
    bool Matches(const TMask& Mask, const TEntry& E) const {
        return E.Ascii ? Mask.MatchesAscii(NameOf(E), E.Length) : Mask.Matches(E.Name);
    }
    // Prefix followed by the entry's name as text.
    QString Join(const QString& Prefix, const TEntry& E) const;
};

// Lists the folder open at Fd into Out. An entry whose type the file system
// does not tell (or a link) is looked at with fstatat, only where it can
// matter: when Recurse, or when its name matches. Stops early once Stop
// (optional) is true. Buffer is the caller's, kept from one folder to the
// next.
void ListFolder(int Fd, const TMask& Mask, bool Recurse, const std::atomic<bool>* Stop,
                std::vector<char>& Buffer, TListing& Out);

// Folder levels that keep their descriptor open while their sub-folders are
// walked; deeper, sub-folders are opened by full path, so a deep tree cannot
// use up the process's descriptors.
constexpr int kMaxHeldDepth = 64;

// The recursive walk with Threads folders read side by side
// (service_side.cpp): the same files in the same order as the walk one
// folder after another.
void WalkSideBySide(const QString& Folder, const QString& Mask,
                    const std::function<void(const QString&)>& OnFile,
                    const std::atomic<bool>* Cancel, const std::function<void()>& BeforeRead,
                    TMounts Mounts, int Threads);

}  // namespace ServiceDetail
