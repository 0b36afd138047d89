// User texts of the tag editor window.
#pragma once

#include "platform/resstring.h"

// Each entry gives a text object with its key under "tageditor_unit." and its German text. The
// code uses it through str(), passes it where a string is wanted, or formats it with fmt. This one
// is the caption that execute sets on every call; globchange later extends it with rschanged.
VX_RESOURCESTRING(rstageditor_vorgabecaption, "tageditor_unit.rstageditor_vorgabecaption",
                  "Dateiinformationen / Tageditor");
// Shown in savemessage_label_dyn by execute and again at the start of every savetags call.
VX_RESOURCESTRING(rstageditor_aktiondefault, "tageditor_unit.rstageditor_aktiondefault",
                  "Datenverarbeitung");
// This is the only warning on execute's last path. A record asked for mode 1 or 2 but brought
// neither groups nor a rating above zero. Nothing is saved and execute returns false.
VX_RESOURCESTRING(rstageditorexecuteactionerror, "tageditor_unit.rstageditorexecuteactionerror",
                  "Tageditor mit Aktion aufgerufen, aber keine Gruppe und Wertung übergeben!");
// loadfile uses this as the start of both load warnings. It appends " (simple tag)" or " (advanced
// tag)" and the reader's last error in parentheses, then stops loading.
VX_RESOURCESTRING(rsloaderror, "tageditor_unit.rsloaderror",
                  "Es ist ein Fehler beim Laden aufgetreten");
// Shown before TMediaInfo reads the header. The reader's own progress texts replace it, and
// showformatinfo hides the panel when it is done.
VX_RESOURCESTRING(rsreadingheader, "tageditor_unit.rsreadingheader", "Lese Frameheader");
// The unit texts here follow a number and a space in the format labels, for example "2 Channels".
VX_RESOURCESTRING(rschannels, "tageditor_unit.rschannels", "Channels");
VX_RESOURCESTRING(rshz, "tageditor_unit.rshz", "Hz");
// The byte rate is divided by 1024 with integer division before this unit: 176400 bytes per second
// shows as "172 kByte/sec".
VX_RESOURCESTRING(rskbsec, "tageditor_unit.rskbsec", "kByte/sec");
VX_RESOURCESTRING(rssamples, "tageditor_unit.rssamples", "Samples");
VX_RESOURCESTRING(rskbit, "tageditor_unit.rskbit", "kBit");
// Appended to the bitrate after a space when the header came from a full scan. rsvbr is used only
// when there was no scan and the stream is VBR, so "(Scan)" wins when both are set.
VX_RESOURCESTRING(rsscan, "tageditor_unit.rsscan", "(Scan)");
VX_RESOURCESTRING(rsvbr, "tageditor_unit.rsvbr", "(VBR)");
// The frame line shows the count of frames read after a scan or for VBR. Otherwise it shows the
// frame length with rsbytesperframe.
VX_RESOURCESTRING(rsframesread, "tageditor_unit.rsframesread", "Frames gelesen");
VX_RESOURCESTRING(rsbytesperframe, "tageditor_unit.rsbytesperframe", "Bytes/Frame");
// Put before the version text and the layer number.
VX_RESOURCESTRING(rsversion, "tageditor_unit.rsversion", "Version");
VX_RESOURCESTRING(rslayer, "tageditor_unit.rslayer", "Layer");
VX_RESOURCESTRING(rsja, "tageditor_unit.rsja", "Ja");
VX_RESOURCESTRING(rsnein, "tageditor_unit.rsnein", "Nein");
// OkClick shows this when a change is pending but no file name is known. The save is refused and
// the record's outputs go back to what they were.
VX_RESOURCESTRING(rsinternalerrorfilefileunknown, "tageditor_unit.rsinternalerrorfilefileunknown",
                  "interner Fehler: geladener Dateiname ungbekannt!");
// OkClick shows this when stat of the loaded name fails; the result is the same refusal.
VX_RESOURCESTRING(rsinternalerrorfiledontexists, "tageditor_unit.rsinternalerrorfiledontexists",
                  "interner Fehler: geladener Dateiname existiert nicht!");
// The save steps show their texts in this order: OkClick shows rssaveprepare and rsfileupdate,
// then savetags shows rstagupdates and rstagupdatea before the write. rsuipreset follows only when
// OkClick goes on to close.
VX_RESOURCESTRING(rssaveprepare, "tageditor_unit.rssaveprepare", "Speichern wird vorbreitet");
VX_RESOURCESTRING(rsfileupdate, "tageditor_unit.rsfileupdate", "Aktualisieren der Datei");
VX_RESOURCESTRING(rsuipreset, "tageditor_unit.rsuipreset", "Oberfläche löschen");
VX_RESOURCESTRING(rstagupdates, "tageditor_unit.rstagupdates",
                  "Aktualisieren der Datei (einfacher Tag)");
VX_RESOURCESTRING(rstagupdatea, "tageditor_unit.rstagupdatea",
                  "Aktualisieren der Datei (erweiterter Tag)");
// Every save warning starts with this text. savetags' catch searches a message for it and adds it
// in front only where it is missing, so the text in both places must stay the same.
VX_RESOURCESTRING(rssaveerror, "tageditor_unit.rssaveerror",
                  "Es ist ein Fehler beim Speichern aufgetreten");
// Closes the box of a save that was refused: neither tag was written.
VX_RESOURCESTRING(rsfileunchanged, "tageditor_unit.rsfileunchanged",
                  "Die Datei bleibt unverändert.");
// Closes the box of a save that failed after the file's first byte was written (%s: the file
// that holds the whole new content).
VX_RESOURCESTRING(rsfileincomplete, "tageditor_unit.rsfileincomplete",
                  "Die Datei ist nur zum Teil geschrieben und damit unvollständig. Der "
                  "vollständige neue Inhalt steht in der Datei %s.");
// A save or a tag removal found the file changed by another program since the window read it.
VX_RESOURCESTRING(rsfilechangedsinceread, "tageditor_unit.rsfilechangedsinceread",
                  "Die Datei wurde seit dem Lesen von einem anderen Programm geändert. Es wurde "
                  "nichts geschrieben.");
// A save found that another program wrote past the file's old end into the room the save had
// made there: the file is left as it was found.
VX_RESOURCESTRING(rsfilechangedleftasis, "tageditor_unit.rsfilechangedleftasis",
                  "Die Datei wurde beim Speichern von einem anderen Programm geändert und bleibt "
                  "so, wie sie jetzt ist.");
// tagupdateprogress appends the step text and the whole percent in parentheses, for example
// "Aktualisiere Tag: … (40%)".
VX_RESOURCESTRING(rstagupdaterunning, "tageditor_unit.rstagupdaterunning", "Aktualisiere Tag:");
// globchange appends this once: only on the first change after changed_ was reset.
VX_RESOURCESTRING(rschanged, "tageditor_unit.rschanged", "(geändert)");
// gr_hinzfClick joins this and rscreatenewgroup with "\r" into one yes/no question, asked when the
// group choice box is empty.
VX_RESOURCESTRING(rsselectgroup, "tageditor_unit.rsselectgroup",
                  "Bitte wählen Sie eine Gruppe aus, die Sie der Datei zuordnen möchten!");
VX_RESOURCESTRING(rscreatenewgroup, "tageditor_unit.rscreatenewgroup",
                  "Wollen Sie jetzt eine neue Gruppe anlegen und dieser Datei zuordnen?");
// Title and prompt of the box for a new group name. An empty or blank answer adds nothing.
VX_RESOURCESTRING(rsgroupname, "tageditor_unit.rsgroupname", "Gruppenname");
VX_RESOURCESTRING(rsgroupnameenter, "tageditor_unit.rsgroupnameenter",
                  "Bitte neuen Gruppennamen eingeben:");
// Shown when the name matches an assigned group once both are upper-cased by uppercaseumlaut, so
// "rock" matches "Rock".
VX_RESOURCESTRING(rsgroupstillassigned, "tageditor_unit.rsgroupstillassigned",
                  "Diese Gruppe ist bereits zugeordnet!");
// gr_entfClick shows this when no row of the group grid is selected.
VX_RESOURCESTRING(rsselectgroupdel, "tageditor_unit.rsselectgroupdel",
                  "Bitte zuerst Gruppe wählen aus der diese Datei entfernt werden soll!");
// Shown after the cover type dialog was confirmed but addcoverfromfile returned false or threw.
VX_RESOURCESTRING(rscovererror, "tageditor_unit.rscovererror",
                  "Fehler beim Laden des Covers, bitte wählen Sie eine andere Datei bzw. einen "
                  "anderen Dateityp");
// writenewfile opens with O_EXCL and reports EEXIST as "exists". Any other failure, including a
// failed encoding, gets rscoverexporterror.
VX_RESOURCESTRING(rscoverexportexists, "tageditor_unit.rscoverexportexists",
                  "Datei existiert bereits, bitte wählen Sie einen anderen Namen");
VX_RESOURCESTRING(rscoverexporterror, "tageditor_unit.rscoverexporterror",
                  "Das Cover konnte nicht gespeichert werden");
// Answering yes replaces the current name in the rename box with the proposal built from the tag
// fields, but only when that proposal is not empty.
VX_RESOURCESTRING(rscreatenewnamefromtag, "tageditor_unit.rscreatenewnamefromtag",
                  "Wollen Sie einen neuen Dateinamen aus dem Tag erzeugen (sofern möglich)?");
VX_RESOURCESTRING(rsrename, "tageditor_unit.rsrename", "Umbenennen");
VX_RESOURCESTRING(rsentername, "tageditor_unit.rsentername", "Bitte neuen Namen eingeben:");
// Starts every rename warning. rsbadname and rsextensionkept follow it for the results BadName and
// ExtensionChanged.
VX_RESOURCESTRING(rserrorrenamefile, "tageditor_unit.rserrorrenamefile",
                  "Fehler beim Umbenennen der Datei");
VX_RESOURCESTRING(rsbadname, "tageditor_unit.rsbadname",
                  "Der Name ist kein gültiger Dateiname (ohne \"/\", nicht \".\" oder \"..\")");
// aendernClick picks this or rsoldnameunchecked for the result BothNames by how.unchecked.
// rsleftaside follows with how.aside when that is not empty.
VX_RESOURCESTRING(rsbothnames, "tageditor_unit.rsbothnames",
                  "Unter dem alten Namen liegt inzwischen eine andere Datei; sie bleibt dort. "
                  "Die Datei trägt jetzt den neuen Namen");
VX_RESOURCESTRING(rsoldnameunchecked, "tageditor_unit.rsoldnameunchecked",
                  "Ob der alte Name noch diese Datei nennt, ließ sich nicht prüfen; er bleibt. "
                  "Die Datei trägt jetzt den neuen Namen");
VX_RESOURCESTRING(rsleftaside, "tageditor_unit.rsleftaside",
                  "Was zuletzt den alten Namen trug, liegt jetzt unter: ");
// Followed by the private path where the file now lies, for the result KeptAside.
VX_RESOURCESTRING(rskeptaside, "tageditor_unit.rskeptaside",
                  "Die Datei ließ sich weder unter dem neuen Namen ablegen noch unter ihren alten "
                  "Namen zurücklegen; sie liegt jetzt unter: ");
VX_RESOURCESTRING(rsextensionkept, "tageditor_unit.rsextensionkept",
                  "Die Dateiendung kann hier nicht geändert werden, da die Tags im Format der "
                  "Datei gespeichert werden");
// Asked before either tag is removed; a "no" changes nothing and does not mark the window changed.
VX_RESOURCESTRING(rskilltag, "tageditor_unit.rskilltag",
                  "Tag vollständig löschen? (wird sofort ausgeführt)");
VX_RESOURCESTRING(rskilltagerror, "tageditor_unit.rskilltagerror",
                  "Der Tag konnte nicht gelöscht werden");
// The %s is filled with the language code written by setlanguage, "DE" or "EN".
VX_RESOURCESTRING(rslangset, "tageditor_unit.rslangset",
                  "Sprache %s wurde eingestellt, bitte starten Sie die Anwendung neu damit die "
                  "Änderung wirksam wird");
VX_RESOURCESTRING(rslangreset, "tageditor_unit.rslangreset",
                  "Die Spracheeinstellung wurde zurückgesetzt, bitte starten Sie die Anwendung "
                  "neu damit die Änderung wirksam wird");
