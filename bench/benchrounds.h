#pragma once
// Rounds, medians and the figures table of the speed benchmarks.
//
// A figure is the median of several rounds. A figure with a floor is timed in
// paired rounds: the program's work and its floor one right after the other,
// the order turned round from one round to the next so that neither always
// finds the other's warm cache, and the ratio taken within each round. The
// table prints the medians, the spread of the rounds (lowest to highest
// ratio, or value) and the aim; a figure misses its aim only when its median
// does, so that one round disturbed by the machine's other work does not.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Bench {

constexpr int kRounds = 5;

inline double Median(std::vector<double> V) {
    if (V.empty()) {
        return 0;
    }
    std::sort(V.begin(), V.end());
    const size_t Mid = V.size() / 2;
    return V.size() % 2 ? V[Mid] : (V[Mid - 1] + V[Mid]) / 2;
}

// The time Work takes in milliseconds.
inline double TimedMs(const std::function<void()>& Work) {
    QElapsedTimer T;
    T.start();
    Work();
    return double(T.nsecsElapsed()) / 1e6;
}

// The times of the rounds of a figure with a floor, in milliseconds; Rules,
// when timed, the rules' floor of the same rounds (benchutil.h).
struct TPaired {
    std::vector<double> Ours;
    std::vector<double> Floor;
    std::vector<double> Rules;
    std::vector<double> Threaded;       // the floor's calls side by side (see WithThreaded)
    std::vector<double> ThreadedRules;  // the rules' floor's calls side by side
    int Threads = 0;
};

// Rounds paired rounds of Ours and Floor, each returning its own time (so
// that a round can leave out its preparation). With Alternate the floor goes
// first in every other round; without, Ours always goes first (for work whose
// floor undoes it, as the renames do).
inline TPaired PairedRounds(const std::function<double()>& Ours,
                            const std::function<double()>& Floor, bool Alternate = true,
                            int Rounds = kRounds, const std::function<double()>& Rules = {}) {
    TPaired P;
    for (int i = 0; i < Rounds; ++i) {
        if (Alternate && i % 2 == 1) {
            const double F = Floor();
            if (Rules) {
                P.Rules.push_back(Rules());
            }
            P.Ours.push_back(Ours());
            P.Floor.push_back(F);
        } else {
            P.Ours.push_back(Ours());
            P.Floor.push_back(Floor());
            if (Rules) {
                P.Rules.push_back(Rules());
            }
        }
    }
    return P;
}

// The same with the rules' floor timed in each round as well.
inline TPaired PairedRounds(const std::function<double()>& Ours,
                            const std::function<double()>& Floor,
                            const std::function<double()>& Rules, bool Alternate = true) {
    return PairedRounds(Ours, Floor, Alternate, kRounds, Rules);
}

// Times Threaded once after each round of P (the floor's calls on the pool's
// thread count), so that every figure also stands beside what threads alone
// give.
inline TPaired WithThreaded(TPaired P, int Threads, const std::function<double()>& Threaded) {
    P.Threads = Threads;
    for (size_t i = 0; i < P.Ours.size(); ++i) {
        P.Threaded.push_back(Threaded());
    }
    return P;
}

// The same with the rules' floor's calls on the same threads as well, each
// round the two in turn (which goes first alternating), so that our own share
// of a figure side by side is told apart from what the rules cost there.
inline TPaired WithThreaded(TPaired P, int Threads, const std::function<double()>& Threaded,
                            const std::function<double()>& ThreadedRules) {
    P.Threads = Threads;
    for (size_t i = 0; i < P.Ours.size(); ++i) {
        if (i % 2 == 1) {
            const double Rules = ThreadedRules();
            P.Threaded.push_back(Threaded());
            P.ThreadedRules.push_back(Rules);
        } else {
            P.Threaded.push_back(Threaded());
            P.ThreadedRules.push_back(ThreadedRules());
        }
    }
    return P;
}

// One line of the table.
struct TFigure {
    std::string Name;
    std::string Unit;
    std::vector<double> Ours;
    std::vector<double> Floor;  // empty: a figure measured against its aim alone
    double Aim = 0;             // the largest ratio, or the bound the value stays under
    bool Info = false;          // printed for information: no aim
};

class TFigureTable {
  public:
    // Aim bounds the ratio to the floor (0: none, the line for information);
    // RulesAim, when given, the ratio to the rules' floor.
    void AddRatio(std::string Name, std::string Unit, const TPaired& P, double Aim,
                  double RulesAim = 0) {
        Figures.push_back({Name, Unit, P.Ours, P.Floor, Aim, Aim <= 0});
        if (!P.Rules.empty()) {
            Figures.push_back(
                {"  against the rules' floor", Unit, P.Ours, P.Rules, RulesAim, RulesAim <= 0});
        }
        if (!P.Threaded.empty()) {
            Figures.push_back(
                {"  against the threaded floor (" + std::to_string(P.Threads) + " threads)", Unit,
                 P.Ours, P.Threaded, 0, true});
        }
        if (!P.ThreadedRules.empty()) {
            Figures.push_back({"  against the threaded rules' floor", std::move(Unit), P.Ours,
                               P.ThreadedRules, 0, true});
        }
    }
    void AddValue(std::string Name, std::string Unit, std::vector<double> Values, double Aim) {
        Figures.push_back({std::move(Name), std::move(Unit), std::move(Values), {}, Aim});
    }

    // Prints the table; true when every median meets its aim.
    bool Print() const {
        std::printf("\n%-46s %11s %11s %6s %13s %9s\n", "figure (median of rounds)", "ours",
                    "floor", "ratio", "spread", "aim");
        bool AllMet = true;
        for (const TFigure& F : Figures) {
            const bool HasFloor = !F.Floor.empty();
            std::vector<double> Values = F.Ours;
            if (HasFloor) {
                for (size_t i = 0; i < Values.size() && i < F.Floor.size(); ++i) {
                    Values[i] = F.Floor[i] > 0 ? F.Ours[i] / F.Floor[i] : 1e9;
                }
            }
            const double Mid = Median(Values);
            const auto [Low, High] = std::minmax_element(Values.begin(), Values.end());
            const bool Met = F.Info || (HasFloor ? Mid <= F.Aim : Mid < F.Aim);
            AllMet = AllMet && Met;
            char Ours[32], Floor[32] = "-", Ratio[16] = "-", Spread[32], Aim[24];
            std::snprintf(Ours, sizeof Ours, "%.1f %s", Median(F.Ours), F.Unit.c_str());
            if (HasFloor) {
                std::snprintf(Floor, sizeof Floor, "%.1f %s", Median(F.Floor), F.Unit.c_str());
                std::snprintf(Ratio, sizeof Ratio, "%.2f", Mid);
                std::snprintf(Spread, sizeof Spread, "%.2f-%.2f", *Low, *High);
                if (F.Info) {
                    std::snprintf(Aim, sizeof Aim, "-");
                } else {
                    std::snprintf(Aim, sizeof Aim, "<= %.3g", F.Aim);
                }
            } else {
                std::snprintf(Spread, sizeof Spread, "%.1f-%.1f", *Low, *High);
                std::snprintf(Aim, sizeof Aim, "< %.0f %s", F.Aim, F.Unit.c_str());
            }
            std::printf("%-46s %11s %11s %6s %13s %9s  %s\n", F.Name.c_str(), Ours, Floor, Ratio,
                        Spread, Aim,
                        F.Info ? ""
                        : Met  ? "ok"
                               : "MISSED");
        }
        return AllMet;
    }

  private:
    std::vector<TFigure> Figures;
};

}  // namespace Bench
