/*
 * Reads the settings file into the program's globals and writes them back, through typed helpers
 * over ISettingsIni that store Booleans as "1"/"0", integers in decimal and texts without line
 * breaks. LoadConfigValues first brings the bookkeeping keys up to date and writes them at once,
 * then fills the flags, the directory composition and the decoder and encoder texts.
 * SaveConfigValues writes the same globals through the same key tables, so a key added to one of
 * those tables is read and written alike. ResetConfigurationFiles touches the files only through a
 * TResetFileOps, whose opening and no-replace move DefaultResetFileOps binds to OpenSettingsIni
 * and movefile.
 */
#include "core/settingsfile_unit.h"

#include <cstdio>

#include <sys/stat.h>

#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/inifile.h"
#include "platform/messagesink.h"
#include "platform/strutil.h"

namespace {

const std::string konfig = "KONFIG";
const std::string decoder = "DECODER";
const std::string encoder = "ENCODER";
const std::string verzauto = "VERZEICHNISAUTOMATIK";

// Works on its own copy and returns it, so callers can chain calls:
// replace_char(replace_char("a\r\nb", '\r', ' '), '\n', ' ') gives "a  b".
std::string replace_char(std::string s, char from, char to)
{
    for (char &c : s)
        if (c == from) c = to;
    return s;
}

// The replacement character for file names: the first character of the stored value when it
// is a printable ASCII character that may itself stand in a file name; else a blank.
char replacement_char(const std::string &value)
{
    // Only the first character is looked at: "_x" gives '_', while "/", a tab or a byte of 0x7f or
    // above gives a blank.
    if (value.empty()) return ' ';
    unsigned char c = static_cast<unsigned char>(value[0]);
    if (c < 0x20 || c >= 0x7f ||
        std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos)
        return ' ';
    return static_cast<char>(c);
}

// Pairs of the encoder settings stored quote-encoded, in their written order.
struct EncoderText {
    const char *key;
    std::string *value;
};

std::vector<EncoderText> encoder_pairs()
{
    return {{"ExtEncoderParamOffset", &ExtEncoderParamOffset},
            {"ExtEncoderAuswahlOffset", &ExtEncoderAuswahlOffset},
            {"ExtEncoderParamLimit", &ExtEncoderParamLimit},
            {"ExtEncoderAuswahlLimit", &ExtEncoderAuswahlLimit},
            {"ExtEncoderParamSamplingrate", &ExtEncoderParamSamplingrate},
            {"ExtEncoderAuswahlSamplingrate", &ExtEncoderAuswahlSamplingrate},
            {"ExtEncoderParamChannels", &ExtEncoderParamChannels},
            {"ExtEncoderAuswahlChannels", &ExtEncoderAuswahlChannels},
            {"ExtEncoderParamBitrate", &ExtEncoderParamBitrate},
            {"ExtEncoderAuswahlBitrate", &ExtEncoderAuswahlBitrate},
            {"ExtEncoderParamFramerate", &ExtEncoderParamFramerate},
            {"ExtEncoderAuswahlFramerate", &ExtEncoderAuswahlFramerate}};
}

std::vector<EncoderText> encoder_heads()
{
    return {{"ExtEncoderCMD", &ExtEncoderCMD},
            {"ExtEncoderParamFrei", &ExtEncoderParamFrei},
            {"ExtEncoderParamIn", &ExtEncoderParamIn},
            {"ExtEncoderParamOut", &ExtEncoderParamOut},
            {"ExtEncoderFormats", &ExtEncoderFormats}};
}

std::vector<EncoderText> decoder_texts()
{
    return {{"ExtDecoderCMD", &ExtDecoderCMD},
            {"ExtDecoderPipeoutParam", &ExtDecoderPipeoutParam},
            {"ExtDecoderTempDir", &ExtDecoderTempDir}};
}

// Days from 1970-01-01 in the Gregorian calendar. Counting the year from March puts the leap day
// at its end. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
// 4*146097+135080-719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool IniReadBool(ISettingsIni &ini, const std::string &section, const std::string &key, bool def)
{
    std::string v = ini.ReadString(section, key, "");
    if (v.empty()) return def;
    // Only the first character counts: "1" and "10" give true, while "0", "true" and " 1" give
    // false.
    return v[0] == '1';
}

void IniWriteBool(ISettingsIni &ini, const std::string &section, const std::string &key, bool value)
{
    ini.WriteString(section, key, value ? "1" : "0");
}

int64_t IniReadInt(ISettingsIni &ini, const std::string &section, const std::string &key,
                   int64_t def)
{
    return vx::int64_or(trimctl(ini.ReadString(section, key, "")), def);
}

void IniWriteInt(ISettingsIni &ini, const std::string &section, const std::string &key,
                 int64_t value)
{
    ini.WriteString(section, key, std::to_string(value));
}

void IniWriteText(ISettingsIni &ini, const std::string &section, const std::string &key,
                  const std::string &value)
{
    ini.WriteString(section, key, replace_char(replace_char(value, '\r', ' '), '\n', ' '));
}

std::string QuoteEncode(const std::string &s) { return replace_char(s, '"', '#'); }
std::string QuoteDecode(const std::string &s) { return replace_char(s, '#', '"'); }
std::string EqualsEncode(const std::string &s) { return replace_char(s, '=', '$'); }
std::string EqualsDecode(const std::string &s) { return replace_char(s, '$', '='); }

int64_t DayNumber(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    // Adding 25569 moves the count from 1970-01-01 to 30 December 1899, so local 1970-01-01 gives
    // 25569. The date is taken from local time, not UTC.
    return days_from_civil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                           static_cast<unsigned>(tm.tm_mday)) +
           25569;
}

std::string NewUserId(std::mt19937 &rng)
{
    // Both bounds are included, so the 25 values give 'A' to 'Y' and never 'Z'.
    std::uniform_int_distribution<int> letter(0, 24);
    std::string id;
    for (int i = 0; i < 25; ++i) id += static_cast<char>('A' + letter(rng));
    return id;
}

void LoadConfigValues(ISettingsIni &ini, const std::string &version, int64_t today,
                      std::mt19937 &rng)
{
    INSTDATUM = IniReadInt(ini, konfig, "INSTDATUM", 0);
    std::string stored = trimctl(ini.ReadString(konfig, "PROGVERS", ""));
    // A missing or zero install date, or a stored version that differs after trimctl, restamps
    // both keys with today and version. It also erases the FORM_Mainform section.
    if (INSTDATUM == 0 || stored != trimctl(version)) {
        IniWriteText(ini, konfig, "PROGVERS", trimctl(version));
        INSTDATUM = today;
        IniWriteInt(ini, konfig, "INSTDATUM", INSTDATUM);
        ini.EraseSection("FORM_Mainform");
    }

    userid = ini.ReadString(konfig, "userid", "");
    if (userid.empty()) {
        userid = NewUserId(rng);
        IniWriteText(ini, konfig, "userid", userid);
    }

    // The counter grows by one on every load and is written back at once, before anything else
    // fails.
    UCOUNT = IniReadInt(ini, konfig, "UCOUNT", 0) + 1;
    IniWriteInt(ini, konfig, "UCOUNT", UCOUNT);

    debugstart = IniReadBool(ini, konfig, "debugstart", false);
    DPIscaling = IniReadBool(ini, konfig, "DPIscaling", true);
    Barrierefrei = IniReadBool(ini, konfig, "BarriereFrei", false);
    UnicodeTagsErzeugen = IniReadBool(ini, konfig, "UnicodeTagsErzeugen", true);
    // The default " " gives a blank when the key is missing.
    ReplaceFileChar = replacement_char(ini.ReadString(konfig, "ReplaceFileChar", " "));

    dpabfragepos = IniReadInt(ini, "MANUELLEAUSWAHL", "dpabfragepos", 1);

    // Only letztezusammenstellung is filled here. zusammenstellung stays empty until the program
    // fills it, and SaveConfigValues writes it only then.
    zusammenstellung.clear();
    letztezusammenstellung.clear();
    for (int i = 1; i <= 25; ++i) {
        std::string v = ini.ReadString(verzauto, "verz" + std::to_string(i), "");
        if (!v.empty()) letztezusammenstellung.push_back(v);
        // Reading stops at the first empty or blank value, or after verz25. A value that is not
        // empty but trims to nothing is kept, and it still ends the list.
        if (trimctl(v).empty()) break;
    }

    ExtDecoderVerwenden = IniReadBool(ini, decoder, "ExtDecoderVerwenden", false);
    ExtDecoderPipeModus = IniReadBool(ini, decoder, "ExtDecoderPipeModus", false);
    // Every '#' read becomes '"', whether it was stored by QuoteEncode or typed into the file.
    for (auto &t : decoder_texts()) *t.value = QuoteDecode(ini.ReadString(decoder, t.key, ""));

    for (auto &t : encoder_heads()) *t.value = QuoteDecode(ini.ReadString(encoder, t.key, ""));
    // The help text is stored as it is, with neither encoding.
    ExtEncoderHelp = ini.ReadString(encoder, "ExtEncoderHelp", "");
    for (auto &t : encoder_pairs()) *t.value = QuoteDecode(ini.ReadString(encoder, t.key, ""));
    // The two scale texts use the equals encoding instead of the quote encoding.
    ExtEncoderParamScale = EqualsDecode(ini.ReadString(encoder, "ExtEncoderParamScale", ""));
    ExtEncoderAuswahlScale = EqualsDecode(ini.ReadString(encoder, "ExtEncoderAuswahlScale", ""));
}

void SaveConfigValues(ISettingsIni &ini)
{
    IniWriteBool(ini, konfig, "DebugStart", debugstart);
    IniWriteBool(ini, konfig, "DPIscaling", DPIscaling);
    IniWriteBool(ini, konfig, "Barrierefrei", Barrierefrei);
    IniWriteBool(ini, konfig, "UnicodeTagsErzeugen", UnicodeTagsErzeugen);
    IniWriteText(ini, konfig, "ReplaceFileChar", std::string(1, ReplaceFileChar));

    IniWriteInt(ini, "MANUELLEAUSWAHL", "dpabfragepos", dpabfragepos);

    // The section is erased first, so verzN keys from a longer earlier list do not remain. An
    // empty composition leaves the stored list untouched.
    if (!zusammenstellung.empty()) {
        ini.EraseSection(verzauto);
        for (size_t i = 0; i < zusammenstellung.size(); ++i)
            IniWriteText(ini, verzauto, "verz" + std::to_string(i + 1), zusammenstellung[i]);
    }

    IniWriteBool(ini, decoder, "ExtDecoderVerwenden", ExtDecoderVerwenden);
    IniWriteBool(ini, decoder, "ExtDecoderPipeModus", ExtDecoderPipeModus);
    for (auto &t : decoder_texts()) IniWriteText(ini, decoder, t.key, QuoteEncode(*t.value));

    for (auto &t : encoder_heads()) IniWriteText(ini, encoder, t.key, QuoteEncode(*t.value));
    IniWriteText(ini, encoder, "ExtEncoderHelp", ExtEncoderHelp);
    for (auto &t : encoder_pairs()) IniWriteText(ini, encoder, t.key, QuoteEncode(*t.value));
    IniWriteText(ini, encoder, "ExtEncoderParamScale", EqualsEncode(ExtEncoderParamScale));
    IniWriteText(ini, encoder, "ExtEncoderAuswahlScale", EqualsEncode(ExtEncoderAuswahlScale));
}

// The limits lie 10 pixels below 800 x 600, so a screen a little short of that still passes.
bool ScreenTooSmall(int width, int height) { return width < 790 || height < 590; }

std::string BackupTimeStamp(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d_%02d_%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool ResetConfigurationFiles(const std::string &configdir, std::time_t now,
                             const TResetFileOps &ops)
{
    std::string dir = configdir;
    // Only one trailing '/' is removed, so "cfg/" and "cfg" give the same paths.
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    const std::string inifile = dir + "/" + progname + iniext;
    const std::string stamp = BackupTimeStamp(now);

    std::string id;
    {
        auto ini = ops.open(inifile);
        id = ini->ReadString(konfig, "userid", "");
    }

    const std::string backup = dir + "/Backup/" + progname + inibackupext + "_" + stamp;
    // A failed move leaves the file in place and writes nothing, because the id was only read.
    if (!ops.move_noreplace(inifile, backup)) {
        vx::show_message(vx::MsgKind::Error,
                         rserrorresetconfig.str() + "\r" + "startpfad_write: " + dir);
        return false;
    }
    {
        auto ini = ops.open(inifile);
        IniWriteText(*ini, konfig, "userid", id);
    }
    for (const std::string &name : {dpworkdatei, dpautowahldatei}) {
        std::string path = dir + "/" + name;
        struct stat st {};
        // A missing evaluation file is skipped. lstat counts a symbolic link as present and does
        // not follow it.
        if (lstat(path.c_str(), &st) != 0) continue;
        // Each file goes beside itself with the stamp added. A failure only warns, and the reset
        // still returns true.
        if (!ops.move_noreplace(path, path + "_" + stamp)) {
            vx::show_warning(fmt(rserrordeletingfile.str(), {name}));
        }
    }
    return true;
}

// ---- Over the platform's INI file ----

namespace {

// Forwards each call unchanged to the platform's INI file, which the header describes as loading
// on opening and saving on destruction.
class TIniSettings : public ISettingsIni {
public:
    explicit TIniSettings(const std::string &path) : ini_(path) {}
    std::string ReadString(const std::string &section, const std::string &key,
                           const std::string &def) override
    {
        return ini_.ReadString(section, key, def);
    }
    void WriteString(const std::string &section, const std::string &key,
                     const std::string &value) override
    {
        ini_.WriteString(section, key, value);
    }
    void EraseSection(const std::string &section) override { ini_.EraseSection(section); }

private:
    vx::IniFile ini_;
};

}  // namespace

std::unique_ptr<ISettingsIni> OpenSettingsIni(const std::string &path)
{
    return std::make_unique<TIniSettings>(path);
}

TResetFileOps DefaultResetFileOps()
{
    TResetFileOps ops;
    ops.open = OpenSettingsIni;
    ops.move_noreplace = [](const std::string &source, const std::string &target) {
        // failifexists is true, so an existing backup name is never replaced. No RenameReport is
        // asked for, so only the boolean result reaches the caller.
        return movefile(source, target, true);
    };
    return ops;
}
