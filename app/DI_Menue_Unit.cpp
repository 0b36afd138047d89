#include "app/DI_Menue_Unit.h"

#include <sys/stat.h>

#include "app/vendrolix_glob_unit.h"

TStepStates calcstepstates(TStepStates s, const RStepInput &in)
{
    int &s1 = s[0], &s2 = s[1], &s3 = s[2], &s4 = s[3], &s5 = s[4];
    if (s1 != 3) {
        if (in.functionchosen)
            s1 = 2;
        else
            s1 = in.content == TCWPageKind::aktionsauswahl ? 1 : 0;
    }
    if (in.fileschosen)
        s2 = 2;
    else
        s2 = in.content == TCWPageKind::verzeichniswahl ? 1 : 0;
    if (s3 != 3) {
        if (in.content == TCWPageKind::none)
            s3 = 0;
        else if (in.content == TCWPageKind::function && s3 == 0)
            s3 = 1;
    }
    if (s4 != 3) {
        if (in.running && s4 == 0) {
            s3 = 3;
            s4 = 1;
        } else if (!in.running && s4 == 1) {
            s4 = 3;
        }
    }
    if (in.content == TCWPageKind::dpauswerten) {
        if (s5 == 0) s5 = 1;
    } else if (s5 == 1) {
        s5 = 2;
    }
    return s;
}

TGotoAction gotostepaction(int n, bool running, bool functionchosen)
{
    switch (n) {
    case 1:
        return running ? TGotoAction::refuse : TGotoAction::aktionsauswahl;
    case 2:
        return running ? TGotoAction::refuseverz : TGotoAction::verzeichniswahl;
    case 3:
        if (running) return TGotoAction::refuse;
        return functionchosen ? TGotoAction::function : TGotoAction::selectfunctionfirst;
    case 4:
        return TGotoAction::nomanustart;
    case 5:
        return running ? TGotoAction::refuse : TGotoAction::dpauswerten;
    default:
        return TGotoAction::refresh;
    }
}

std::array<std::string, 5> stepcaptions(bool barrierefrei)
{
    if (!barrierefrei) return {">", ">", ">", ">", ">"};
    std::array<std::string, 5> r;
    const vx::ResString *texts[] = {&rsschritt1, &rsschritt2, &rsschritt3, &rsschritt4,
                                    &rsschritt5};
    for (size_t i = 0; i < r.size(); ++i) r[i] = std::string(" ").append(texts[i]->str());
    return r;
}

bool savedresultexists(const std::string &dir)
{
    struct stat st;
    return ::stat((dir + "/" + dpworkdatei).c_str(), &st) == 0 ||
           ::stat((dir + "/" + dpautowahldatei).c_str(), &st) == 0;
}
