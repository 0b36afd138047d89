// The settings file: its values read into the globals at start (LoadConfig), written back at
// the orderly close (SaveConfig), and the reset that moves it to the backup folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "platform/resstring.h"

VX_RESOURCESTRING(rsscreenresolutionwarning, "mainunit.rsscreenresolutionwarning",
                  "Die Bildschirmauflösung unterscheitet die Breite von 800 und/oder die Höhe von "
                  "600! In diesem Modus können nicht alle Formular richtig dargestellt werden!");
VX_RESOURCESTRING(rsresetconfig1, "mainunit.rsresetconfig1",
                  "Achtung: Ihre aktuelle Konfiguration sowie gespeicherte Zustände werden "
                  "gelöscht!");
VX_RESOURCESTRING(rsresetconfig2, "mainunit.rsresetconfig2",
                  "Das Programm hat beim nächstn Start wieder seine urprüngliche "
                  "Programmkonfiguration.");
VX_RESOURCESTRING(rserrorresetconfig, "mainunit.rserrorresetconfig",
                  "Fehler beim Löschen der Konfigurationsdatei. Bitte Anwendung schließen und "
                  "Datei manuell löschen");
VX_RESOURCESTRING(rserrordeletingfile, "mainunit.rserrordeletingfile",
                  "Fehler beim Löschen von %s");
VX_RESOURCESTRING(rsresetconfigok1, "mainunit.rsresetconfigok1",
                  "Konfiguration wurde entfernt, Startkonfiguration wird wiederhergestellt !");
VX_RESOURCESTRING(rsresetconfigok2, "mainunit.rsresetconfigok2", "Bitte Anwendung neu starten !");

// Access to one opened settings file: raw texts by section and key (compared without regard
// to case). Values written never hold CR or LF.
class ISettingsIni {
public:
    virtual ~ISettingsIni() = default;
    // The stored text, or def when the key is absent.
    virtual std::string ReadString(const std::string &section, const std::string &key,
                                   const std::string &def) = 0;
    virtual void WriteString(const std::string &section, const std::string &key,
                             const std::string &value) = 0;
    virtual void EraseSection(const std::string &section) = 0;
};

// Opens the settings file through the platform's INI file: missing files read as empty and are
// created by the first write; the file is saved (through a temporary file and rename) when the
// returned object goes away and something changed. A file that exists but cannot be read is
// never overwritten.
std::unique_ptr<ISettingsIni> OpenSettingsIni(const std::string &path);

// Typed values as the settings file stores them: Booleans "1"/"0" (a value beginning with
// "1" is True, any other non-empty value False, missing or empty gives the default), integers
// in decimal (a malformed value gives the default).
bool IniReadBool(ISettingsIni &ini, const std::string &section, const std::string &key, bool def);
void IniWriteBool(ISettingsIni &ini, const std::string &section, const std::string &key,
                  bool value);
int64_t IniReadInt(ISettingsIni &ini, const std::string &section, const std::string &key,
                   int64_t def);
void IniWriteInt(ISettingsIni &ini, const std::string &section, const std::string &key,
                 int64_t value);
// Texts lose any CR and LF (each becomes a blank) so that a value can never start a new line.
void IniWriteText(ISettingsIni &ini, const std::string &section, const std::string &key,
                  const std::string &value);

// Quote encoding: '"' stored as "#"; equals encoding: "=" stored as "$".
std::string QuoteEncode(const std::string &s);
std::string QuoteDecode(const std::string &s);
std::string EqualsEncode(const std::string &s);
std::string EqualsDecode(const std::string &s);

// Day number of a local date: days since 30 December 1899.
int64_t DayNumber(std::time_t t);

// 25 capital letters "A" to "Y", each chosen uniformly.
std::string NewUserId(std::mt19937 &rng);

// Steps of LoadConfig that read the file into the globals: bookkeeping keys (install date,
// version, user id, start counter, written back at once), the KONFIG flags, the evaluation
// position, the last directory composition, the decoder and encoder settings.
void LoadConfigValues(ISettingsIni &ini, const std::string &version, int64_t today,
                      std::mt19937 &rng);

// Writes the globals back (without the window placement).
void SaveConfigValues(ISettingsIni &ini);

// True when a screen of that size is too small for the windows (below 790 x 590).
bool ScreenTooSmall(int width, int height);

// Time stamp of the backup names: "yyyy-mm-dd_hh_nn_ss" of local time.
std::string BackupTimeStamp(std::time_t t);

// The reset without its confirmation box: moves the settings file into "Backup" (never over an
// existing file), starts a new file that holds only the user id, and renames the saved
// evaluation files. Returns False (after the error box) when the settings file could not be
// moved; then nothing has changed.
struct TResetFileOps {
    // Opens the settings file (path) for reading/writing; the returned object saves on
    // destruction.
    std::function<std::unique_ptr<ISettingsIni>(const std::string &path)> open;
    // Moves source to target without ever replacing an existing target.
    std::function<bool(const std::string &source, const std::string &target)> move_noreplace;
};
bool ResetConfigurationFiles(const std::string &configdir, std::time_t now,
                             const TResetFileOps &ops);
// The settings file and the no-replace move of the system layer.
TResetFileOps DefaultResetFileOps();

// The reset of the menu: asks (OK and Abort), resets the files, confirms and ends the program
// without the main window's close query (nothing is written back).
void ResetConfiguration();
