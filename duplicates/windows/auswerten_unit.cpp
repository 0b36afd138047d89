#include "duplicates/windows/auswerten_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/dateitypen_unit.h"
#include "core/debug_unit.h"
#include "core/movereport.h"
#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/dpgroups_unit.h"
#include "platform/atomicwrite.h"
#include "platform/fdio.h"
#include "platform/fileattrs.h"
#include "platform/imagelimit.h"
#include "platform/strutil.h"
#include "platform/termination.h"
#include "platform/ui/application.h"
#include "platform/ui/canvas.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/layout.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_doppelt_unit.h"
#include "tageditor/tageditor_unit.h"
#include "tags/mediainfo_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_save_unit.h"
#include "tags/tag_simple_unit.h"
#include "windowkit/messagedlg_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

using namespace auswerten_unit;

namespace {

std::string num(int64_t v) { return std::to_string(v); }

bool exists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isregular(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file name's extension from its last "." on (empty without one).
std::string extensionof(const std::string &path)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

std::string withextension(const std::string &path, const std::string &ext)
{
    std::string old = extensionof(path);
    return path.substr(0, path.size() - old.size()) + ext;
}

const char *const seven_blanks = "       ";

// Grid row kinds (hidden column 3), the hidden index column 2 and the file's path (column 4).
constexpr int colindex = 2, colkind = 3, colpath = 4;

void warning(const std::string &text) { ui::message_dlg(text, ui::MsgDlgType::Warning, ui::mbOK); }

void information(const std::string &text)
{
    ui::message_dlg(text, ui::MsgDlgType::Information, ui::mbOK);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPreviewItem, TPreviewList

TPreviewItem::~TPreviewItem() { clear(); }

void TPreviewItem::clear()
{
    if (thumbnail_) g_object_unref(thumbnail_);
    thumbnail_ = nullptr;
    if (picture_) g_object_unref(picture_);
    picture_ = nullptr;
    width_ = height_ = 0;
}

namespace {
// What the loader tells of the picture before it takes memory for the pixels.
struct SizeNotice {
    int width = 0, height = 0;
    int thumbwidth = 0;
    bool refused = false;
};

void on_size_prepared(GdkPixbufLoader *loader, gint width, gint height, gpointer data)
{
    auto *notice = static_cast<SizeNotice *>(data);
    notice->width = width;
    notice->height = height;
    if (width <= 0 || height <= 0 || !vx::image_fits(width, height)) {
        // A size of 0 x 0 makes the loader fail before it decodes anything.
        notice->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    notice->thumbwidth = auswertung::thumbnailwidth(width, height);
    gdk_pixbuf_loader_set_size(loader, std::max(1, notice->thumbwidth),
                               auswertung::thumbnailheight);
}
}  // namespace

bool TPreviewItem::LoadFromFile(const std::string &path)
{
    clear();
    // Only regular files: a FIFO or device would block or never end.
    vx::UniqueFd fd = vx::open_regular(path);
    if (!fd.valid()) return false;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    SizeNotice notice;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &notice);
    bool ok = true;
    std::vector<guchar> buf(1 << 16);
    while (ok && !notice.refused) {
        ssize_t n = vx::read_retry(fd.get(), buf.data(), buf.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = gdk_pixbuf_loader_write(loader, buf.data(), static_cast<gsize>(n), nullptr);
    }
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !notice.refused;
    GdkPixbuf *pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb && notice.width > 0 && notice.height > 0) {
        const int tw = std::max(1, notice.thumbwidth);
        // A loader that did not scale hands over the whole picture: only its thumbnail stays.
        if (gdk_pixbuf_get_width(pb) == tw &&
            gdk_pixbuf_get_height(pb) == auswertung::thumbnailheight)
            picture_ = GDK_PIXBUF(g_object_ref(pb));
        else
            picture_ = gdk_pixbuf_scale_simple(pb, tw, auswertung::thumbnailheight,
                                               GDK_INTERP_BILINEAR);
        if (picture_) {
            width_ = notice.width;
            height_ = notice.height;
        }
    }
    g_object_unref(loader);
    return picture_ != nullptr;
}

GdkPixbuf *TPreviewItem::MakeThumbnail()
{
    if (thumbnail_ || !picture_) return thumbnail_;
    if (auswertung::thumbnailwidth(width_, height_) <= 0) return nullptr;
    thumbnail_ = GDK_PIXBUF(g_object_ref(picture_));
    return thumbnail_;
}

TPreviewItem *TPreviewList::GetPreview(const std::string &file)
{
    for (auto &item : items_) {
        if (item->filename != file || !item->loaded) continue;
        item->MakeThumbnail();
        return item.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Rules

namespace auswertung {

int thumbnailwidth(int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    double w = std::nearbyint(static_cast<double>(width) / height * thumbnailheight);
    return static_cast<int>(std::min(w, static_cast<double>(thumbnailmaxwidth)));
}

int32_t highestgroup()
{
    int32_t best = 0;
    if (!ar_doppelt) return 0;
    int rows = ar_doppelt->getrowcount();
    for (int r = 0; r < rows; ++r) {
        int32_t g = 0;
        if (vx::parse_int32(ar_doppelt->getcell(3, r), g) && g > best) best = g;
    }
    return best;
}

std::vector<int> grouprows(int32_t group)
{
    std::vector<int> out;
    if (!ar_doppelt) return out;
    std::string key = num(group);
    int rows = ar_doppelt->getrowcount();
    for (int r = 0; r < rows; ++r)
        if (ar_doppelt->getcell(3, r) == key) out.push_back(r);
    return out;
}

std::string grouptext(int count)
{
    if (count == 0) return rsnodata;
    if (count == 1) return rsfoundfile;
    if (count <= 9999) return rsfoundduplicate;
    return "";
}

std::string shortenedpath(const std::string &path, int width,
                          const std::function<int(const std::string &)> &measure)
{
    if (measure(path) <= width) return path;
    std::string rest = path;
    while (!rest.empty()) {
        // One UTF-8 character, then the blanks that come to the front.
        size_t n = 1;
        while (n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
        rest.erase(0, n);
        size_t b = rest.find_first_not_of(' ');
        rest.erase(0, b == std::string::npos ? rest.size() : b);
        if (measure(".." + rest) <= width) break;
    }
    return ".." + rest;
}

std::string formatmb(int64_t bytes)
{
    char buf[64];
    double mb = static_cast<double>(bytes) / 1048576.0;
    auto r = std::to_chars(buf, buf + sizeof buf, mb, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

std::string infotext(const std::string &path, const std::string &matchtext)
{
    std::string text;
    if (!trimctl(matchtext).empty()) text = matchtext + " - ";
    try {
        text += formatmb(getfilesize(path)) + " MB";
    } catch (const EFOpenError &) {
        // The size is left out when the file cannot be opened.
    }
    if (!isregular(path)) return text;
    RHeaderinf info;
    if (!TMediaInfo::GetInfo(path, false, false, {}, info) || !info.valid) return text;
    text += ", " + secondstominsec(info.duration) + ", ";
    switch (info.mediatype) {
    case 3:
        text += fmt(rsinfstringwav, {num(info.nAvgBytesPerSec / 1024), num(info.nSamplesPerSec),
                                     num(info.nChannels)});
        break;
    case 2: text += fmt(rsinfstringflac, {num(info.flacsamplerate), num(info.flacchannels)}); break;
    case 1:
        text += fmt(rsinfstringmp3, {num(info.mpeg.bitrate), num(info.mpeg.samplerate),
                                     num(info.mpeg.channels), info.mpeg.channelmode});
        if (info.vbr) text += " [VBR]";
        break;
    default: break;
    }
    return text;
}

std::string tagtext(const std::string &path, const std::string &start, TSimpleTag &simple,
                    TAdvancedTag &advanced)
{
    std::string text = start;
    simple.clear();
    advanced.clear(false);
    if (!simple.readfromfile(path)) text = simple.lasterror;
    if (!advanced.readfromfile(path, 0)) text = advanced.getlasterror();
    bool adv = advanced.gettagpresent();
    auto pick = [&](const std::string &s, const std::string &a) {
        return adv && !trimctl(a).empty() ? a : s;
    };
    text += pick(simple.tags.title, advanced.gettitle());
    std::string artist = pick(simple.tags.artist, advanced.getartist());
    if (!trimctl(artist).empty()) text += " - " + artist;
    std::string album = pick(simple.tags.album, advanced.getalbum());
    if (!trimctl(album).empty()) text += " - " + album;
    if (adv) {
        if (advanced.getrating() > 0)
            text += " - " + rsrating.str() + " " + num(advanced.getrating());
        if (!advanced.getgroups().empty())
            text += " - " + rsgroup.str() + " " + advanced.getgroups();
    }
    return text;
}

std::string picturetext(int width, int height, const std::string &path)
{
    std::string date;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        struct tm tmv;
        char buf[32];
        if (localtime_r(&st.st_mtime, &tmv) && strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tmv))
            date = buf;
    }
    return fmt(rsinfstringpic, {num(height), num(width), date});
}

bool samefile(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ingroup(int32_t group, const std::string &path)
{
    if (path.empty()) return false;
    for (int r : grouprows(group))
        if (ar_doppelt->getcell(0, r) == path) return true;
    return false;
}

bool isgroupfile(int32_t group, const std::string &target)
{
    for (int r : grouprows(group)) {
        std::string p = ar_doppelt->getcell(0, r);
        if (p == target || samefile(p, target)) return true;
    }
    return false;
}

bool groupholdsanothercopy(int32_t group, const std::string &path)
{
    std::vector<std::string> others;
    for (int r : grouprows(group)) others.push_back(ar_doppelt->getcell(0, r));
    return dpgroups::checkagainst(path, others) == dpgroups::TRemoveCheck::ok;
}

}  // namespace auswertung

// ---------------------------------------------------------------------------------------------
// Tauswerten

Tauswerten::Tauswerten(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("wahlgrid", wahlgrid)
        .field("btnabspielen", btnabspielen)
        .field("btnVerzeichnis", btnVerzeichnis)
        .field("btntagedit", btntagedit)
        .field("btnloeschen", btnloeschen)
        .field("btnverschieben", btnverschieben)
        .field("btnersetzen", btnersetzen)
        .field("G_ersetzenopt", G_ersetzenopt)
        .field("eopt1", eopt1)
        .field("eopt2", eopt2)
        .field("eopt3", eopt3)
        .field("btnnurdiesesbehalten", btnnurdiesesbehalten)
        .field("btnindiezwischenablage", btnindiezwischenablage)
        .field("btnZurueck", btnZurueck)
        .field("ico_l", ico_l)
        .field("btnWeiter", btnWeiter)
        .field("ico_r", ico_r)
        .field("btnspringen", btnspringen)
        .field("btnAbbrechen", btnAbbrechen)
        .field("cbEnablePreview", cbEnablePreview)
        .field("f_balken", f_balken)
        .field("f_label", f_label)
        .field("Label1", Label1)
        .field("aktionstimer", aktionstimer)
        .field("ActionList_auswerten", ActionList_auswerten)
        .field("Action_inzwischenablage", Action_inzwischenablage)
        .field("Action_aktualisieren", Action_aktualisieren)
        .field("ImageList_wahlgrid", ImageList_wahlgrid)
        .on("FormCreate", this, &Tauswerten::FormCreate)
        .on("FormClose", this, &Tauswerten::FormClose)
        .on("FormCloseQuery", this, &Tauswerten::FormCloseQuery)
        .on("FormDestroy", this, &Tauswerten::FormDestroy)
        .on("FormResize", this, &Tauswerten::FormResize)
        .on("btnAbbrechenClick", this, &Tauswerten::btnAbbrechenClick)
        .on("btnZurueckClick", this, &Tauswerten::btnZurueckClick)
        .on("btnWeiterClick", this, &Tauswerten::btnWeiterClick)
        .on("btnspringenClick", this, &Tauswerten::btnspringenClick)
        .on("ico_lClick", this, &Tauswerten::ico_lClick)
        .on("ico_rClick", this, &Tauswerten::ico_rClick)
        .on("cbEnablePreviewClick", this, &Tauswerten::cbEnablePreviewClick)
        .on("wahlgridDrawCell", this, &Tauswerten::wahlgridDrawCell)
        .on("wahlgridMouseDown", this, &Tauswerten::wahlgridMouseDown)
        .on("wahlgridMouseUp", this, &Tauswerten::wahlgridMouseUp)
        .on("wahlgridKeyDown", this, &Tauswerten::wahlgridKeyDown)
        .on("wahlgridDblClick", this, &Tauswerten::wahlgridDblClick)
        .on("wahlgridMouseWheelDown", this, &Tauswerten::wahlgridMouseWheelDown)
        .on("wahlgridMouseWheelUp", this, &Tauswerten::wahlgridMouseWheelUp)
        .on("btnabspielenClick", this, &Tauswerten::btnabspielenClick)
        .on("btnVerzeichnisClick", this, &Tauswerten::btnVerzeichnisClick)
        .on("btntageditClick", this, &Tauswerten::btntageditClick)
        .on("btnloeschenClick", this, &Tauswerten::btnloeschenClick)
        .on("btnverschiebenClick", this, &Tauswerten::btnverschiebenClick)
        .on("btnersetzenClick", this, &Tauswerten::btnersetzenClick)
        .on("btnnurdiesesbehaltenClick", this, &Tauswerten::btnnurdiesesbehaltenClick)
        .on("btnindiezwischenablageClick", this, &Tauswerten::btnindiezwischenablageClick)
        .on("aktionstimerTimer", this, &Tauswerten::aktionstimerTimer)
        .on("Action_aktualisierenExecute", this, &Tauswerten::Action_aktualisierenExecute)
        .on("Action_inzwischenablageExecute", this, &Tauswerten::Action_inzwischenablageExecute);
    load("/vx/forms/auswerten.json", b);
    if (!auswerten) auswerten = this;
}

Tauswerten::~Tauswerten()
{
    if (auswerten == this) auswerten = nullptr;
    delete previewlist;
    previewlist = nullptr;
}

void Tauswerten::FormCreate(ui::Component *)
{
    cbEnablePreview->set_checked(false);
    previewlist = new TPreviewList;
    // The arrows beside the step buttons at toolbar size, so they fit their place.
    for (auto [image, stock] :
         {std::pair{ico_l, "gtk-go-back"}, std::pair{ico_r, "gtk-go-forward"}}) {
        if (GdkPixbuf *p = gtk_widget_render_icon(image->widget(), stock,
                                                  GTK_ICON_SIZE_LARGE_TOOLBAR, nullptr)) {
            image->set_pixbuf(p);
            g_object_unref(p);
        }
    }
}

void Tauswerten::FormClose(ui::Component *, ui::CloseAction &)
{
    Debug_Log("Formclose Auswertenform");
    ReleaseModuleMemory(false, "tauswerten close");
    if (visible()) {
        stoploading = true;
        if (previewlist) previewlist->Clear();
        messagedlgreset();
        // The next use makes a new editor, whose title search reads the fingerprint store as
        // it is then. An editor still showing is ended first and freed afterwards.
        if (tageditor) tageditor->release();
        tageditor = nullptr;
    }
}

void Tauswerten::FormCloseQuery(ui::Component *, bool &canclose) { canclose = true; }

void Tauswerten::FormDestroy(ui::Component *)
{
    delete previewlist;
    previewlist = nullptr;
}

void Tauswerten::FormResize(ui::Component *) { setcolwidths(); }

void Tauswerten::setcolwidths()
{
    if (!wahlgrid) return;
    wahlgrid->set_col_width(0, 100);
    wahlgrid->set_col_width(1, std::max(0, wahlgrid->width() - 100 - 40));
}

int Tauswerten::tablerow(int gridrow) const
{
    if (gridrow < 0 || gridrow >= wahlgrid->row_count() || !ar_doppelt) return -1;
    int32_t idx = -1;
    if (!vx::parse_int32(wahlgrid->cell(colindex, gridrow), idx)) return -1;
    if (idx < 0 || idx >= ar_doppelt->getrowcount()) return -1;
    return idx;
}

std::string Tauswerten::rowpath(int gridrow) const
{
    if (gridrow < 0 || gridrow >= wahlgrid->row_count()) return "";
    return wahlgrid->cell(colpath, gridrow);
}

std::string Tauswerten::getselectedfile() const { return rowpath(wahlgrid->row()); }

void Tauswerten::updatebuttons()
{
    std::string path = getselectedfile();
    bool present = exists(path);
    for (ui::Button *b : {btnabspielen, btnloeschen, btnnurdiesesbehalten, btnverschieben,
                          btntagedit, btnVerzeichnis, btnindiezwischenablage})
        b->set_enabled(present);
    btnersetzen->set_enabled(true);
    wahlgrid->repaint();
    wahlgrid->set_hint(path);
    wahlgrid->show_hint = true;
    set_caption(grouptext + " - " + path);
}

void Tauswerten::start(bool automatic, bool resume)
{
    Debug_Log("Auswerten: start");
    Debug_Log("doppelte suchen (max trnr suchen)");
    highestgroup = auswertung::highestgroup();
    if (highestgroup <= 0) {
        ReleaseModuleMemory(false, "tauswerten.start():keine daten");
        information(rsfinishednofiles);
        return;
    }
    if (automatic) {
        if (autoselect) autoselect(highestgroup);
        return;
    }
    currentgroup = 1;
    if (resume && dpabfragepos > 0 && dpabfragepos <= highestgroup)
        currentgroup = static_cast<int32_t>(dpabfragepos);
    openedfile.clear();
    stoploading = false;
    grouploaded = false;
    pendingcommand = 0;
    if (!visible()) show();
    if (window()) gtk_window_deiconify(window());
    bring_to_front();
    loadtransaction();
}

void Tauswerten::loadtransaction()
{
    const int generation = ++loadgeneration_;
    std::string pos = num(currentgroup) + "/" + num(highestgroup);
    Debug_Log("Auswerten: Transaktion " + pos + " laden (0)");
    dpabfragepos = currentgroup;
    f_balken->set_min(0);
    f_balken->set_max(highestgroup);
    f_balken->set_position(currentgroup);
    f_label->set_caption(pos);
    wahlgrid->set_row_count(1);
    for (int c = 0; c < wahlgrid->col_count(); ++c) wahlgrid->set_cell(c, 0, "");
    wahlgrid->set_row_height(0, wahlgrid->default_row_height);
    wahlgrid->set_row(0);
    if (previewlist) previewlist->Clear();
    setcolwidths();
    wahlgrid->show_hint = false;
    updatebuttons();
    wahlgrid->repaint();
    try {
        TSimpleTag simple;
        TAdvancedTag advanced;
        simple_ = &simple;
        advanced_ = &advanced;
        struct Reset {
            Tauswerten *self;
            ~Reset() { self->simple_ = nullptr, self->advanced_ = nullptr; }
        } reset{this};
        Debug_Log("Auswerten: Transaktion " + pos + " laden (1)");
        set_caption(rsloading);
        stoploading = false;
        grouploaded = false;
        int count = 0;
        std::string key = num(currentgroup);
        for (int r = 0; ar_doppelt && r < ar_doppelt->getrowcount(); ++r) {
            if (ar_doppelt->getcell(3, r) != key) continue;
            ++count;
            addfilerows(r);
            // The window stays alive while a group loads: a navigation command stops the load
            // through the timer, and a load started meanwhile has taken over the grid.
            ui::app().process_messages();
            if (generation != loadgeneration_) return;
            if (stoploading) {
                grouploaded = true;
                set_caption(rsloadingstop);
                return;
            }
        }
        grouptext = auswertung::grouptext(count);
        set_caption(grouptext);
    } catch (const std::exception &e) {
        grouptext = e.what();
    }
    grouploaded = true;
}

void Tauswerten::addfilerows(int r)
{
    std::string path = ar_doppelt->getcell(0, r);
    int n = wahlgrid->row_count();
    int first = n;
    if (n > 0 && wahlgrid->cell(0, n - 1).empty()) {
        first = n - 1;
        wahlgrid->set_row_count(n + 2);
    } else {
        wahlgrid->set_row_count(n + 3);
    }
    for (int row = first; row < first + 3; ++row) {
        for (int c = 0; c < wahlgrid->col_count(); ++c) wahlgrid->set_cell(c, row, "");
        wahlgrid->set_row_height(row, wahlgrid->default_row_height);
    }
    std::string shown = auswertung::shortenedpath(
        path, wahlgrid->col_width(1), [this](const std::string &t) {
            PangoLayout *l = gtk_widget_create_pango_layout(wahlgrid->widget(), t.c_str());
            int w = 0, h = 0;
            pango_layout_get_pixel_size(l, &w, &h);
            g_object_unref(l);
            return w;
        });
    wahlgrid->set_cell(0, first, std::string(seven_blanks) + rsfile.str());
    wahlgrid->set_cell(1, first, shown);
    wahlgrid->set_cell(colkind, first, "f");
    bool preview = extinlist(path, ext_image) && cbEnablePreview->checked();
    if (preview) {
        wahlgrid->set_cell(0, first + 1, std::string(seven_blanks) + rspreview.str());
        wahlgrid->set_cell(colkind, first + 1, "p");
        wahlgrid->set_row_height(first + 1, auswertung::thumbnailheight);
    } else {
        wahlgrid->set_cell(0, first + 1, std::string(seven_blanks) + rstag.str());
        wahlgrid->set_cell(colkind, first + 1, "t");
    }
    wahlgrid->set_cell(0, first + 2, std::string(seven_blanks) + rsinfo.str());
    wahlgrid->set_cell(colkind, first + 2, "i");
    for (int row = first; row < first + 3; ++row) {
        wahlgrid->set_cell(colindex, row, num(r));
        wahlgrid->set_cell(colpath, row, path);
    }
    wahlgrid->set_cell(1, first + 1, rsloadingpleasewait);
    wahlgrid->set_cell(1, first + 2, rsloadingpleasewait);

    if (exists(path)) {
        std::string info = auswertung::infotext(path, ar_doppelt->getcell(5, r));
        std::string tags;
        if (preview) {
            auto item = std::make_unique<TPreviewItem>();
            item->filename = path;
            item->loaded = false;
            if (item->LoadFromFile(path)) {
                item->loaded = true;
                tags = auswertung::picturetext(item->Width(), item->Height(), path);
            }
            if (cbEnablePreview->checked() && previewlist) previewlist->Add(std::move(item));
        }
        std::unique_ptr<TSimpleTag> ownsimple;
        std::unique_ptr<TAdvancedTag> ownadvanced;
        TSimpleTag *simple = simple_;
        TAdvancedTag *advanced = advanced_;
        if (!simple) simple = (ownsimple = std::make_unique<TSimpleTag>()).get();
        if (!advanced) advanced = (ownadvanced = std::make_unique<TAdvancedTag>()).get();
        if (isregular(path)) tags = auswertung::tagtext(path, tags, *simple, *advanced);
        wahlgrid->set_cell(1, first + 1, tags);
        wahlgrid->set_cell(1, first + 2, info);
    } else {
        wahlgrid->set_cell(1, first + 1, rsfilehasbeenremoved);
        wahlgrid->set_cell(1, first + 2, rsfilehasbeenremoved);
    }
    wahlgrid->repaint();
}

// ---------------------------------------------------------------------------------------------
// Drawing and input

void Tauswerten::wahlgridDrawCell(ui::Component *, int col, int row, const ui::Rect &rect,
                                  const ui::GridDrawState &, ui::Canvas &canvas)
{
    if (row < 0 || row >= wahlgrid->row_count()) return;
    int idx = tablerow(row);
    // The path as loaded: the table may have been refilled since.
    std::string path = rowpath(row);
    if (col == 1 && wahlgrid->cell(colkind, row) == "p" && previewlist && idx >= 0) {
        if (TPreviewItem *item = previewlist->GetPreview(path); item && item->thumbnail()) {
            GdkPixbuf *t = item->thumbnail();
            canvas.draw_pixbuf(rect.right - 8 - gdk_pixbuf_get_width(t), rect.top, t);
        }
    }
    if (col == 0 && idx >= 0) {
        int selected = tablerow(wahlgrid->row());
        int picture = -1;
        if (!openedfile.empty() && path == openedfile) picture = 4;
        else if (selected >= 0 && idx == selected) picture = 1;
        if (picture >= 0 && ImageList_wahlgrid) {
            if (GdkPixbuf *p = ImageList_wahlgrid->picture(picture))
                canvas.draw_pixbuf(rect.left,
                                   rect.top + (rect.height() - gdk_pixbuf_get_height(p)) / 2, p);
        }
    }
    if (row > 0 && tablerow(row) != tablerow(row - 1)) {
        canvas.pen = ui::clBlack;
        canvas.line(rect.left, rect.top, rect.right, rect.top);
    }
}

void Tauswerten::wahlgridMouseDown(ui::Component *, ui::MouseButton, ui::ShiftState, int, int)
{
    updatebuttons();
}

// The grid moves its selection after the press handlers ran: the buttons follow at release.
void Tauswerten::wahlgridMouseUp(ui::Component *, ui::MouseButton, ui::ShiftState, int, int)
{
    updatebuttons();
}

void Tauswerten::wahlgridKeyDown(ui::Component *, unsigned &key, ui::ShiftState)
{
    unsigned k = key;
    // Every key pressed in the grid is consumed.
    key = 0;
    switch (k) {
    case GDK_KEY_BackSpace: btnverschiebenClick(this); break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: btnabspielenClick(this); break;
    case GDK_KEY_Page_Up:
    case GDK_KEY_Left: pendingcommand = 1; break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_Right: pendingcommand = 3; break;
    case GDK_KEY_Up: moveselection(-3); break;
    case GDK_KEY_Down: moveselection(3); break;
    case GDK_KEY_Insert: btnnurdiesesbehaltenClick(this); break;
    case GDK_KEY_Delete: btnloeschenClick(this); break;
    default:
        if (gdk_keyval_to_unicode(k) != 0) updatebuttons();
        break;
    }
}

// One file up or down (three rows), within the grid; the buttons follow the selection.
void Tauswerten::moveselection(int rows)
{
    int last = wahlgrid->row_count() - 1;
    wahlgrid->set_row(std::max(0, std::min(last, wahlgrid->row() + rows)));
    updatebuttons();
}

void Tauswerten::wahlgridMouseWheelDown(ui::Component *, ui::ShiftState, bool &handled)
{
    moveselection(3);
    handled = true;
}

void Tauswerten::wahlgridMouseWheelUp(ui::Component *, ui::ShiftState, bool &handled)
{
    moveselection(-3);
    handled = true;
}

void Tauswerten::wahlgridDblClick(ui::Component *) { btnabspielenClick(this); }

// ---------------------------------------------------------------------------------------------
// Navigation

void Tauswerten::btnZurueckClick(ui::Component *) { pendingcommand = 1; }
void Tauswerten::ico_lClick(ui::Component *) { pendingcommand = 1; }
void Tauswerten::btnWeiterClick(ui::Component *) { pendingcommand = 3; }
void Tauswerten::ico_rClick(ui::Component *) { pendingcommand = 3; }
void Tauswerten::btnspringenClick(ui::Component *) { pendingcommand = 2; }
void Tauswerten::btnAbbrechenClick(ui::Component *) { close(); }

void Tauswerten::aktionstimerTimer(ui::Component *)
{
    if (!visible() || pendingcommand == 0) return;
    stoploading = true;
    if (!grouploaded) return;
    runcommand();
}

void Tauswerten::runcommand()
{
    openedfile.clear();
    int32_t command = pendingcommand;
    pendingcommand = 0;
    switch (command) {
    case 1:
        if (currentgroup > 1) {
            --currentgroup;
            loadtransaction();
        }
        break;
    case 2: {
        std::string value = num(currentgroup);
        if (!ui::input_query(rsjump1, rsjump2, value)) break;
        int32_t g = 0;
        if (vx::parse_int32(trimctl(value), g) && g >= 1 && g <= highestgroup) {
            currentgroup = g;
            loadtransaction();
        }
        break;
    }
    case 3:
        if (currentgroup < highestgroup) {
            ++currentgroup;
            loadtransaction();
        } else {
            information(rsnomoredata);
            close();
            Debug_Log("Spezialfunktionenmenü neu aufbauen nach man. Auswahl");
            ReleaseModuleMemory(false, "speicherfreigabe nach man.dpAuswahl");
        }
        break;
    default: break;
    }
}

void Tauswerten::cbEnablePreviewClick(ui::Component *)
{
    if (visible() && grouploaded && !getselectedfile().empty()) loadtransaction();
}

void Tauswerten::Action_aktualisierenExecute(ui::Component *)
{
    if (grouploaded) loadtransaction();
}

void Tauswerten::Action_inzwischenablageExecute(ui::Component *sender)
{
    btnindiezwischenablageClick(sender);
}

// ---------------------------------------------------------------------------------------------
// File actions

void Tauswerten::notfound(const std::string &path) { warning(fmt(rsfilenotfound, {path})); }

bool Tauswerten::actionstart(const std::string &logtext, bool needsfile, std::string &path)
{
    if (!grouploaded) return false;
    path = getselectedfile();
    Debug_Log(logtext + path);
    wahlgrid->repaint();
    // The path shown must still be a file of the current group: the table may have been
    // refilled while the window was open.
    if (!auswertung::ingroup(currentgroup, path)) {
        notfound(path);
        return false;
    }
    if (needsfile && !exists(path)) {
        notfound(path);
        return false;
    }
    return true;
}

void Tauswerten::btnabspielenClick(ui::Component *)
{
    std::string path;
    if (!actionstart("E_abspielen ", true, path)) return;
    openedfile = path;
    wahlgrid->repaint();
    shellopen("Open", path, "", "", 5);
}

void Tauswerten::btnVerzeichnisClick(ui::Component *)
{
    std::string path;
    if (!actionstart("E_verzeichnis ", true, path)) return;
    std::string dir = extractdirexact(path);
    opendocument(dir.empty() ? "/" : dir);
}

void Tauswerten::btntageditClick(ui::Component *)
{
    std::string path;
    if (!actionstart("E_tageditor ", true, path)) return;
    int row = tablerow(wahlgrid->row());
    RTagEditExt rec;
    rec.afpfolder = startpfad_write + "/";
    rec.settingsfile = settingsfilename(startpfad_write);
    if (!tageditor) tageditor = new TTageditor(this);
    tageditor->execute(path, &rec, nullptr);
    // A file renamed in the editor stays in its group under the new name.
    if (!rec.newfilename.empty() && row >= 0) {
        std::lock_guard<std::recursive_mutex> lock(cs_doppelt);
        if (ar_doppelt->getcell(0, row) == path) ar_doppelt->setcell(0, row, rec.newfilename);
    }
    loadtransaction();
}

void Tauswerten::btnindiezwischenablageClick(ui::Component *)
{
    std::string path;
    if (!actionstart("E_inzwischenabl ", true, path)) return;
    copyfiletoclipboard(path);
}

void Tauswerten::btnloeschenClick(ui::Component *)
{
    std::string path;
    if (!actionstart("E_löschen ", true, path)) return;
    // The last copy of a group is never deleted.
    if (!auswertung::groupholdsanothercopy(currentgroup, path)) {
        warning(rsonlyonefileleft);
        return;
    }
    std::string question = fmt(rsquestionkill1, {path}) + "\n\r" + "\n\r" + rsquestionkill2.str();
    if (messagedlgext(question, 3, 1 | 2, 101) == ui::mrYes) {
        // Checked again: the other copy may have gone while the question was open.
        if (!auswertung::groupholdsanothercopy(currentgroup, path)) warning(rsonlyonefileleft);
        else if (unlink(path.c_str()) != 0)
            warning(fmt(rscantdeletefile, {path}) + "\r" + num(errno));
    }
    loadtransaction();
}

void Tauswerten::btnverschiebenClick(ui::Component *)
{
    std::string path;
    // A move loses nothing: also the last file of a group may be moved.
    if (!actionstart("E_löschen ", true, path)) return;
    const int row = tablerow(wahlgrid->row());
    std::string name = path.substr(path.rfind('/') + 1);
    std::string target;
    int remembered = messagedlgantwort(104);
    if ((remembered == ui::mrYes || remembered == ui::mrOk) && !lastmovefolder.empty()) {
        target = lastmovefolder + name;
        if (target == path) {
            information(rsmovesamefile);
            return;
        }
    } else {
        std::string dir;
        if (!SelectDirectorySimple(dir, wahlgrid)) return;
        lastmovefolder = dir;
        target = lastmovefolder + name;
        if (target == path) {
            information(rsmovesamefile);
            return;
        }
        if (messagedlgext(fmt(rsmove, {lastmovefolder}), 3, 1 | 2, 104) != ui::mrYes) return;
    }
    bool overwrite = false;
    struct stat tst;
    if (lstat(target.c_str(), &tst) == 0) {
        // A move never replaces a file of the same group.
        if (auswertung::isgroupfile(currentgroup, target)) {
            warning(fmt(rsmovegroupfile, {target}));
            loadtransaction();
            return;
        }
        if (messagedlgext(fmt(rsfilestillexistingconfirmation, {target}), 3, 1 | 2, 105) !=
            ui::mrYes) {
            loadtransaction();
            return;
        }
        // The group may have changed while the question was open.
        if (!auswertung::ingroup(currentgroup, path)) {
            notfound(path);
            loadtransaction();
            return;
        }
        if (auswertung::isgroupfile(currentgroup, target)) {
            warning(fmt(rsmovegroupfile, {target}));
            loadtransaction();
            return;
        }
        overwrite = true;
    }
    std::string note, keptat;
    const bool moved = vx::move_reported(path, target, !overwrite, note, &keptat);
    if ((moved && !note.empty()) || !keptat.empty()) {
        // Another file took the old name meanwhile: that file stays there and is no file of the
        // group, so the row follows the moved file to its new place (or to the private name it
        // had to keep where the new name was taken too).
        std::lock_guard<std::recursive_mutex> lock(cs_doppelt);
        if (row >= 0 && ar_doppelt->getcell(0, row) == path)
            ar_doppelt->setcell(0, row, moved ? target : keptat);
    } else if (!moved && note.empty()) {
        warning(rscantmovefile.str() + num(getlastoserror()));
    }
    loadtransaction();
    if (!note.empty()) warning(note);
}

void Tauswerten::btnersetzenClick(ui::Component *)
{
    std::string path;
    if (!actionstart("E_ersetzen ", false, path)) return;
    std::vector<int> rows = auswertung::grouprows(currentgroup);
    int32_t identifier = rows.size() == 2 ? 103 : 0;
    int option = eopt2->checked() ? 2 : eopt3->checked() ? 3 : 1;
    try {
        for (int r : rows) {
            std::string other = ar_doppelt->getcell(0, r);
            if (other == path || !auswertung::isreplacement(path, other)) continue;
            // A refusal that is plain before the question comes instead of it.
            if (option != 3 &&
                auswertung::takesothersname(path, other, auswertung::replacetarget(path, other))) {
                warning(fmt(rsnewnameisother, {auswertung::replacetarget(path, other)}) + "\n\r" +
                        rsnotreplaced.str());
                continue;
            }
            std::string question = rsreplaceconfirmation.str() + "\n\r" + "\"" + path + "\"" +
                                   "\n\r" + rsdurch.str() + "\n\r" + "\"" + other + "\"";
            if (messagedlgext(question, 3, 1 | 2, identifier) != ui::mrYes) continue;
            bool done = auswertung::replacefile(
                path, other, option, UnicodeTagsErzeugen,
                [](bool warn, const std::string &text) {
                    if (warn) warning(text);
                    else information(text);
                },
                [](const std::string &text) {
                    return ui::message_dlg(text, ui::MsgDlgType::Confirmation, ui::mbYesNo) ==
                           ui::mrYes;
                });
            loadtransaction();
            // A replacement that failed has shown its warning: it is not reported as done.
            if (done) information(rsresultok);
            break;
        }
    } catch (const std::exception &e) {
        warning(messagedlg::kind_caption(1) + e.what());
    }
}

void Tauswerten::btnnurdiesesbehaltenClick(ui::Component *)
{
    std::string path = getselectedfile();
    if (!auswertung::ingroup(currentgroup, path) || !exists(path)) {
        notfound(path);
        return;
    }
    // Only the files shown are deleted, each still a file of the group in the table and on
    // disk a file of its own beside the kept one (never the kept file by another path).
    auto deletable = [&](const std::string &other) {
        return auswertung::ingroup(currentgroup, path) &&
               auswertung::ingroup(currentgroup, other) &&
               dpgroups::checkagainst(other, {path}) == dpgroups::TRemoveCheck::ok;
    };
    std::vector<std::string> others;
    for (int row = 0; row < wahlgrid->row_count(); ++row) {
        std::string other = rowpath(row);
        if (other.empty() || other == path ||
            std::find(others.begin(), others.end(), other) != others.end())
            continue;
        if (deletable(other)) others.push_back(other);
    }
    if (others.empty()) {
        warning(rsonlyonefileleft);
        return;
    }
    std::string question = rsquestionhold1.str() + "\n\r" + "\n\r" + rsquestionhold2.str();
    if (messagedlgext(question, 3, 1 | 2, 102) != ui::mrYes) return;
    // Checked again right before each deletion: the table or the disk may have changed while
    // the question was open.
    for (const std::string &other : others) {
        if (!deletable(other)) continue;
        if (unlink(other.c_str()) != 0) warning(fmt(rscantdeletefile, {other}) + "\r" + num(errno));
    }
    loadtransaction();
}

// ---------------------------------------------------------------------------------------------
// Replacing a file by another file of its group

namespace auswertung {

namespace {
// Reads both tags of a file completely; false with the warning said when one cannot be read.
bool readtags(const std::string &path, TSimpleTag &simple, TAdvancedTag &advanced,
              const TReplaceMessage &say)
{
    simple.clear();
    advanced.clear(false);
    if (!simple.readfromfile(path)) {
        say(true, simple.lasterror);
        return false;
    }
    if (!advanced.readfromfile(path, 1) || advanced.gettagincomplete()) {
        say(true, advanced.getlasterror());
        return false;
    }
    return true;
}

// Saves both tags into the file, all or nothing: each kind its format carries. With
// `keepall`, a tag that was in the file read and that this format does not carry fails the save
// as well (it would exist nowhere any more). With `read`, only while the file is still in that
// state. False with the reason in `why` (`changed`: the file is not the one read any more).
bool writetags(const std::string &path, TSimpleTag &simple, TAdvancedTag &advanced, bool unicode,
               bool keepall, std::string &why, const vx::FileIdentity *read = nullptr,
               bool *changed = nullptr, std::string *kept = nullptr)
{
    using vx::tags::TagSaveState;
    const vx::tags::RTagSaveResult r = vx::tags::savetags(path, &simple, &advanced, {}, unicode,
                                                          read);
    if (changed) *changed = r.changed;
    if (kept) *kept = r.incomplete;
    if (!r.ok()) {
        why = r.simple == TagSaveState::refused ? simple.lasterror : advanced.getlasterror();
        return false;
    }
    if (keepall && r.simple == TagSaveState::notcarried && simple.tagpresent) {
        why = simple.lasterror;
        return false;
    }
    if (keepall && r.advanced == TagSaveState::notcarried && advanced.gettagpresent()) {
        why = advanced.getlasterror();
        return false;
    }
    return true;
}

// The checks of writetags without writing anything: false with the reason in `why` when that
// save would be refused as the file is now (not writable, no stream of its format, more than
// a tag can hold, a tag kind it does not carry with `keepall`, ...).
bool maysave(const std::string &path, TSimpleTag &simple, TAdvancedTag &advanced, bool unicode,
             bool keepall, std::string &why)
{
    bool readable = false, writable = false;
    TSimpleTag::supportedtags(path, readable, writable);
    if (writable) {
        RSimpleSave save;
        if (!simple.preparesave(path, save)) {
            why = simple.lasterror;
            return false;
        }
    } else if (keepall && simple.tagpresent && !simple.carriedby(path)) {
        why = simple.lasterror;
        return false;
    }
    bool covers = false, rating = false;
    const RTagtyp kind = advanced.writekind(path);
    TAdvancedTag::supportedtagsforkind(kind, readable, writable, covers, rating);
    if (writable) {
        const bool ok = advanced.preparesave(path, {}, unicode);
        advanced.datahandler->pending.reset();
        if (!ok) {
            why = advanced.getlasterror();
            return false;
        }
    } else if (keepall && advanced.gettagpresent()) {
        why = "the format of this file carries no extended tag that is written: " + path;
        return false;
    }
    return true;
}

// A save of the extended tag into the file rewrites it through the program's file replacement:
// whether that can begin (its temporary file made beside the file, in a folder that may not
// allow new files) is asked of the replacement itself, which then discards it. Where the new
// file could not take the file's place (another user's file in a sticky folder), the
// replacement writes into the file's own inode: no reason to refuse. False with the reason in
// `why`.
bool mayrewrite(const std::string &path, TAdvancedTag &advanced, std::string &why)
{
    bool readable = false, writable = false, covers = false, rating = false;
    TAdvancedTag::supportedtagsforkind(advanced.writekind(path), readable, writable, covers,
                                       rating);
    if (!writable) return true;
    vx::FileReplacement probe;
    if (!probe.begin(path, &why, true)) return false;
    probe.discard();
    return true;
}

// The extended tag read goes into a file of another format that has a writer for it (an MP3's
// ID3v2 into a FLAC file, a FLAC's or Ogg's comments into an MP3).
bool movesformat(const TAdvancedTag &advanced, const std::string &target)
{
    bool readable = false, writable = false, covers = false, rating = false;
    const RTagtyp kind = advanced.writekind(target);
    TAdvancedTag::supportedtagsforkind(kind, readable, writable, covers, rating);
    return writable && kind != tt_wma && advanced.gettagtyp() != tt_unsupported &&
           advanced.gettagtyp() != kind;
}

std::string failedtagsave(const std::string &why, const std::string &unchanged)
{
    return rserrorsavingtag.str() + (why.empty() ? "" : "\n\r" + why) + "\n\r" + unchanged;
}

std::string joined(const std::vector<std::string> &names)
{
    std::string s;
    for (const std::string &n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// Tags about to go into a file of another format (`target`, by its writer): the seven fields
// the extended tag leaves empty take the ID3v1 values, and a tag with content of which that
// format would get nothing is refused (the target's own tags would go for nothing). False
// after saying why (ending with `unchanged`).
bool crossformat(const std::string &target, TSimpleTag &simple, TAdvancedTag &advanced,
                 const std::string &unchanged, const TReplaceMessage &say)
{
    vx::tags::fillfromsimple(simple, advanced);
    if (!vx::tags::tagcontent(&simple, &advanced).empty() &&
        !vx::tags::writesanything(advanced, advanced.writekind(target))) {
        say(true, failedtagsave(rsnothingcarried, unchanged));
        return false;
    }
    return true;
}

// What of the tags the target's format cannot carry, named: goes only on Yes (`asked` tells
// whether the question was put).
bool asknotcarried(const std::string &target, TSimpleTag &simple, TAdvancedTag &advanced,
                   bool unicode, const TReplaceQuestion &ask, bool &asked)
{
    const std::vector<std::string> lost = vx::tags::notcarried(target, &simple, &advanced, unicode);
    if (lost.empty()) return true;
    asked = true;
    return ask(rstagnotcarried1.str() + "\n\r" + joined(lost) + "\n\r" + rstagnotcarried2.str());
}

bool islink(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A refusal that names its cause: the message, then the reason (which names the file).
std::string withreason(const std::string &message, const std::string &reason)
{
    return reason.empty() ? message : message + "\n\r" + reason;
}

// The program's own copy, opened without following a link, so that its owner and mode are set
// on the copy itself: in a folder others may write, its name could lead elsewhere meanwhile.
// Not valid (errno set) when it is not that regular file any more.
vx::UniqueFd opencopy(const std::string &path)
{
    vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.valid() && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        fd.reset();
        errno = EINVAL;
    }
    return fd;
}

// The copy of the other file that is to take the selected file's place, made in the target's
// folder under a name of its own with the target's extension (the tag layer goes by it). It is
// the program's own file, readable and writable by it whatever the other file allows (that file
// is only read). Removed when dropped, unless it took its place; until then a termination of the
// program removes it too.
class TReplacementCopy {
public:
    TReplacementCopy() = default;
    TReplacementCopy(const TReplacementCopy &) = delete;
    TReplacementCopy &operator=(const TReplacementCopy &) = delete;
    ~TReplacementCopy() { drop(); }
    // Removes the copy now (nothing when it took its place). Every message and question comes
    // after this: while a box is open, the program may be ended in ways that run no code of
    // this action (the display's connection lost), and no copy may stay behind.
    void drop()
    {
        if (!path.empty()) unlink(path.c_str());
        path.clear();
        pending_.forget();
    }
    // The copy took its place: its name is no longer the program's to remove.
    void placed()
    {
        path.clear();
        pending_.forget();
    }
    // The copy could not take its place and ended under the private name `at` (its own name
    // taken meanwhile, which is no longer the program's to remove): removed there while that
    // name still names it as it was looked at (`made`), else left.
    void leftat(const std::string &at, const struct stat *made)
    {
        if (made) removeifsameentry(at, *made);
        placed();
    }
    // False with the reason in `why`, naming the file that caused it.
    bool make(const std::string &other, const std::string &target, std::string &why)
    {
        const std::string dir = target.substr(0, target.rfind('/') + 1);
        const std::string ext = extensionof(target);
        int e = EEXIST;
        for (int i = 0; i < 100 && e == EEXIST; ++i) {
            std::string tmp = dir + ".vxreplace-" + num(getpid()) + "-" + num(i) + ext;
            if (copyfilenoreplace(other, tmp, {})) {
                path = tmp;
                pending_.set(path);
                vx::UniqueFd fd = opencopy(path);
                if (fd.valid() && fchmod(fd.get(), 0600) == 0) return true;
                e = errno;
                why = "cannot set the permissions of " + path + ": " + oserrortext(e);
                errno = e;
                return false;
            }
            e = getlastoserror();
        }
        // The other file is only read: when it cannot be, it is the cause; otherwise the copy
        // could not be made in the target's folder.
        vx::UniqueFd in = vx::open_regular(other);
        why = in.valid() ? "cannot create a file in " + dir + ": " + oserrortext(e)
                         : "cannot read " + other + ": " + oserrortext(errno);
        if (!in.valid()) e = errno;
        errno = e;
        return false;
    }
    std::string path;

private:
    vx::PendingPath pending_;
};

// What the file a replacement takes the place of carries beside its bytes (owner, group,
// permission bits, ACL and extended attributes): the selected file's, links followed. Not known
// when it is gone. The set-id bits stay behind: the content is another's.
struct TPlaceMode {
    bool known = false;
    vx::FileAttributes attrs;
};

// False with the reason in `why` when the selected file is there but what it carries cannot be
// read (it would be dropped in silence).
bool placemode(const std::string &selected, TPlaceMode &m, std::string &why)
{
    m = TPlaceMode{};
    vx::UniqueFd fd(::open(selected.c_str(), O_PATH | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    std::string err;
    if (!vx::read_attributes(fd.get(), m.attrs, &err)) {
        const int e = errno;
        why = "cannot read the attributes of " + selected + ": " + err;
        errno = e;
        return false;
    }
    m.attrs.mode &= 0777;
    m.known = true;
    return true;
}

// Gives the copy what the file it replaces carries, all of it or the copy does not take its
// place: never more readable, no attribute dropped. False with errno and the reason in `why`.
bool givemode(const std::string &copy, const TPlaceMode &m, std::string &why)
{
    if (!m.known) return true;
    vx::UniqueFd fd = opencopy(copy);
    if (!fd.valid()) {
        why = "cannot open " + copy + ": " + oserrortext(errno);
        return false;
    }
    std::string err;
    if (vx::give_attributes(fd.get(), m.attrs, &err)) return true;
    const int e = errno;
    // The copy is the program's own again, readable by it alone, until it goes.
    fchmod(fd.get(), 0600);
    why = "the new file cannot carry what the file it replaces carries (" + err + ")";
    errno = e;
    return false;
}

// The finished copy's content into the selected file's own place, through the program's file
// replacement: its owner and permission bits stay (without set-id bits: the content is
// another's), hard links see the new content; only while it is the file of `read` (when given).
bool overwrite(const std::string &copy, const std::string &selected, const vx::FileIdentity *read,
               std::string &why)
{
    struct stat is;
    vx::UniqueFd in = vx::open_regular(copy, &is);
    if (!in.valid()) {
        why = "cannot read " + copy + ": " + oserrortext(errno);
        return false;
    }
    vx::FileReplacement out;
    if (!out.begin(selected, &why, true, 0644, {}, read)) {
        errno = out.lasterrno();
        return false;
    }
    struct stat os;
    if (fstat(out.fd(), &os) == 0 && (os.st_mode & 07000)) fchmod(out.fd(), os.st_mode & 0777);
    std::vector<char> buf(1 << 20);
    for (;;) {
        const size_t n = vx::read_full(in.get(), buf.data(), buf.size());
        if (n > 0 && !out.write(buf.data(), n, &why)) return false;
        if (n < buf.size()) {
            if (errno != 0) {
                const int e = errno;
                why = "cannot read " + copy + ": " + oserrortext(e);
                errno = e;
                return false;
            }
            break;
        }
    }
    // The copy carries the content's times.
    const struct timespec times[2] = {is.st_atim, is.st_mtim};
    futimens(out.fd(), times);
    if (out.commit(&why)) return true;
    if (out.torn()) why += "\n\r" + fmt(rsfileincomplete, {out.kept()});
    errno = out.lasterrno();
    return false;
}

// Whether the copy itself takes the selected file's place (a new name, or a symbolic link
// replaced), so that it must be given what the selected file carries; otherwise its content goes
// through the program's file replacement, which keeps that.
bool givesattributes(const std::string &selected, const std::string &target)
{
    return !(target == selected && !islink(selected) && exists(selected));
}

// Puts the finished copy at target, the selected file gone when target is another name, the
// new file with the selected file's owner and permission bits. Same name: a symbolic link is
// itself replaced (the file it points to stays as it is), a file gets the copy's content
// through the program's file replacement. Another name: the copy takes the name only while it
// is free, and the selected file is deleted only after that.
//
// Placing the copy under another name and removing the selected file are one whole step: a
// termination signal waits until both are done (or both undone), so that the folder never
// holds the old and the new file side by side. No box is shown inside it.
bool placecopy(TReplacementCopy &copy, const std::string &selected, const std::string &target,
               const TPlaceMode &mode, const vx::FileIdentity *read, const TReplaceMessage &say)
{
    std::string why;
    bool placed;
    int placeerr = 0;
    vx::termination_internal::point("ersetzen-before-place");
    if (!givesattributes(selected, target)) {
        placed = overwrite(copy.path, selected, read, why);
        placeerr = errno;
    } else if (!givemode(copy.path, mode, why)) {
        placed = false;
        placeerr = errno;
    } else {
        int removeerr = 0;
        // Where another program put a file at the copy's name while the copy took its place,
        // that file stays there, and the user is told.
        std::string note, keptat;
        // The copy as it goes to take its place: where it can take neither the target name nor
        // its own again and ends under a private name, it is removed there only while that name
        // still names it.
        struct stat made {};
        const bool seen = vx::fresh_stat(AT_FDCWD, copy.path.c_str(), AT_SYMLINK_NOFOLLOW, made);
        {
            vx::WholeStep step;
            placed = target == selected && islink(selected)
                         ? rename(copy.path.c_str(), selected.c_str()) == 0
                         : vx::move_reported(copy.path, target, true, note, &keptat);
            placeerr = errno;
            if (!placed && !keptat.empty()) {
                copy.leftat(keptat, seen ? &made : nullptr);
                note.clear();
            }
            if (placed) {
                copy.placed();
                vx::termination_internal::point("ersetzen-before-remove-old");
                if (target != selected && exists(selected) && unlink(selected.c_str()) != 0) {
                    removeerr = errno;
                    // The selected file stays: the new copy goes again, as before the
                    // replacement.
                    unlink(target.c_str());
                }
            }
        }
        if (removeerr != 0) {
            say(true, fmt(rscantdeletefile, {selected}) + num(removeerr));
            return false;
        }
        if (!note.empty()) say(true, note);
    }
    if (!placed) {
        copy.drop();
        say(true, withreason(rscantcopyfile.str() + num(placeerr), why));
        return false;
    }
    return true;
}

// A selected file that may not be written (no right to write it, or no write permission bit)
// is not replaced, under its own name or under another one, where it would be deleted. A
// symbolic link is itself replaced, whatever the file it
// points to allows. The name the new file takes must be free; when it is the other file's own
// name, that is said plainly. All known before any question.
bool mayreplace(const std::string &selected, const std::string &other, const std::string &target,
                const TReplaceMessage &say)
{
    if (takesothersname(selected, other, target)) {
        say(true, fmt(rsnewnameisother, {target}) + "\n\r" + rsnotreplaced.str());
        return false;
    }
    struct stat st;
    if (lstat(selected.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::string resolved, why;
        bool there = false;
        if (!vx::resolve_replaceable(selected, false, resolved, st, there, &why)) {
            const int e = errno;
            say(true, withreason(rscantcopyfile.str() + num(e), why));
            return false;
        }
    }
    if (target != selected && lstat(target.c_str(), &st) == 0) {
        say(true,
            withreason(rscantcopyfile.str() + num(EEXIST), target + ": " + oserrortext(EEXIST)));
        return false;
    }
    return true;
}

// The file as it was when first looked at: false (after saying so, ending with `unchanged`)
// when it is another file now, or changed.
bool unchangedsince(const std::string &path, const vx::FileIdentity &id,
                    const std::string &unchanged, const TReplaceMessage &say)
{
    if (id.known && vx::check_identity(path, id, nullptr)) return true;
    say(true, failedtagsave(fmt(rsfilechanged, {path}), unchanged));
    return false;
}

// "Datei + Tag": the other file's content, tags and all, at target.
bool replacewhole(const std::string &selected, const std::string &other, const std::string &target,
                  const TReplaceMessage &say)
{
    if (!mayreplace(selected, other, target, say)) return false;
    TPlaceMode mode;
    std::string why;
    if (!placemode(selected, mode, why)) {
        say(true, withreason(rscantcopyfile.str() + num(errno), why));
        return false;
    }
    TReplacementCopy copy;
    if (!copy.make(other, target, why)) {
        say(true, withreason(rscantcopyfile.str() + num(getlastoserror()), why));
        return false;
    }
    return placecopy(copy, selected, target, mode, nullptr, say);
}

// "Datei - Tag": the other file's content with the selected file's own tags. A file that is gone
// has no tags to keep: it gets the content alone. Tags that cannot be read whole stop it, so no
// tag is lost; so does a selected file that may not be written. The tags go into the copy
// before it takes the selected file's place: when they cannot be written there, nothing is
// replaced. Onto content of another format the tags move as fields, by that format's writer:
// what it cannot carry is named before anything happens, and goes only on Yes. Everything that
// refuses is known before that question: the checks run on a copy of the other file that goes
// again before the question is put (no copy exists while it is open, however the program is
// ended then); after the answer the copy is made anew, and both files must still be as they
// were.
bool keeptags(const std::string &selected, const std::string &other, const std::string &target,
              bool unicode, const TReplaceMessage &say, const TReplaceQuestion &ask)
{
    if (!mayreplace(selected, other, target, say)) return false;
    TSimpleTag simple;
    TAdvancedTag advanced;
    if (!exists(selected)) {
        readtags(selected, simple, advanced, say);
        return replacewhole(selected, other, target, say);
    }
    TPlaceMode mode;
    std::string why;
    if (!placemode(selected, mode, why)) {
        say(true, withreason(rscantcopyfile.str() + num(errno), why));
        return false;
    }
    vx::FileIdentity selectedid, otherid;
    vx::capture_identity(selected, -1, selectedid, nullptr);
    vx::capture_identity(other, -1, otherid, nullptr);
    if (!readtags(selected, simple, advanced, say)) return false;
    const bool crossing = movesformat(advanced, target);
    if (crossing && !crossformat(target, simple, advanced, rsnotreplaced, say)) return false;
    TReplacementCopy copy;
    // A reason about the copy is one about the other file's content, which it holds. The copy
    // goes before the reason is said.
    auto refuse = [&](std::string text) {
        for (size_t at = text.find(copy.path); !copy.path.empty() && at != std::string::npos;
             at = text.find(copy.path, at + other.size()))
            text.replace(at, copy.path.size(), other);
        copy.drop();
        say(true, text);
        return false;
    };
    auto makecopy = [&] {
        if (copy.make(other, target, why)) return true;
        const int e = getlastoserror();
        return refuse(withreason(rscantcopyfile.str() + num(e), why));
    };
    if (!makecopy()) return false;
    if (!maysave(copy.path, simple, advanced, unicode, !crossing, why))
        return refuse(failedtagsave(why, rsnotreplaced));
    // A new file in the selected file's place must carry what it carries: known on the copy.
    if (givesattributes(selected, target) && !givemode(copy.path, mode, why))
        return refuse(withreason(rscantcopyfile.str() + num(errno), why));
    bool asked = false;
    if (crossing && !vx::tags::notcarried(target, &simple, &advanced, unicode).empty()) {
        copy.drop();
        if (!asknotcarried(target, simple, advanced, unicode, ask, asked)) return false;
    }
    // Another program may have changed either file meanwhile (while the question was open):
    // the other file must still stand in for the selected one, each still the file read. The
    // other file is looked at after it was copied (again): the copy holds what was checked.
    if (!isreplacement(selected, other))
        return refuse(failedtagsave(fmt(rsfilechanged, {other}), rsnotreplaced));
    if (copy.path.empty() && !makecopy()) return false;
    if (!unchangedsince(other, otherid, rsnotreplaced,
                        [&](bool, const std::string &text) { refuse(text); }) ||
        !unchangedsince(selected, selectedid, rsnotreplaced,
                        [&](bool, const std::string &text) { refuse(text); }))
        return false;
    if (!writetags(copy.path, simple, advanced, unicode, !crossing, why))
        return refuse(failedtagsave(why, rsnotreplaced));
    return placecopy(copy, selected, target, mode, &selectedid, say);
}

// "nur Tag": the other file's tags written into the selected file. Everything that refuses is
// known before a question; a source without tag content empties the selected file's tags only
// after a question that names what goes; after the questions both files must still be as they
// were.
bool onlytags(const std::string &selected, const std::string &other, bool unicode,
              const TReplaceMessage &say, const TReplaceQuestion &ask)
{
    vx::FileIdentity otherid, selectedid;
    vx::capture_identity(other, -1, otherid, nullptr);
    TSimpleTag simple;
    TAdvancedTag advanced;
    if (!readtags(other, simple, advanced, say)) return false;
    const bool crossing = movesformat(advanced, selected);
    if (crossing && !crossformat(selected, simple, advanced, rsfileunchanged, say)) return false;
    std::string why;
    if (!maysave(selected, simple, advanced, unicode, false, why) ||
        !mayrewrite(selected, advanced, why)) {
        say(true, failedtagsave(why, rsfileunchanged));
        return false;
    }
    // Taken after the checks: opening the file for them may give it a new identity (a copy-up
    // on overlayfs).
    vx::capture_identity(selected, -1, selectedid, nullptr);
    // The selected file's own tags as they are now: the bytes this save replaces. The save
    // compares them with the file it opens for writing, so a change another program makes while
    // a question is open (also one no attribute shows) is refused, not overwritten.
    TSimpleTag ownsimple;
    TAdvancedTag ownadvanced;
    ownsimple.readfromfile(selected);
    ownadvanced.readfromfile(selected, 1);
    const RTagPrint ownsimpleprint = ownsimple.readprint;
    const RTagPrint ownadvancedprint = ownadvanced.datahandler->readprint;
    std::vector<std::string> removed;
    if (vx::tags::tagcontent(&simple, &advanced).empty()) {
        if (!readtags(selected, ownsimple, ownadvanced, say)) return false;
        removed = vx::tags::tagcontent(&ownsimple, &ownadvanced);
    }
    bool asked = false;
    if (!removed.empty()) {
        asked = true;
        if (!ask(rsnotagtocarry.str() + "\n\r" + joined(removed) + "\n\r" + rstagnotcarried2.str()))
            return false;
    } else if (crossing && !asknotcarried(selected, simple, advanced, unicode, ask, asked)) {
        return false;
    }
    if (!unchangedsince(other, otherid, rsfileunchanged, say) ||
        !unchangedsince(selected, selectedid, rsfileunchanged, say))
        return false;
    if (ownsimpleprint.known) simple.readprint = ownsimpleprint;
    if (ownadvancedprint.known) advanced.datahandler->readprint = ownadvancedprint;
    bool changed = false;
    std::string kept;
    if (writetags(selected, simple, advanced, unicode, false, why, &selectedid, &changed, &kept))
        return true;
    say(true, failedtagsave(changed ? fmt(rsfilechanged, {selected}) : why,
                            kept.empty() ? rsfileunchanged.str() : fmt(rsfileincomplete, {kept})));
    return false;
}
}  // namespace

std::string replacetarget(const std::string &selected, const std::string &other)
{
    std::string a = uppercaseumlaut(trimctl(extensionof(selected)));
    std::string b = uppercaseumlaut(trimctl(extensionof(other)));
    return a == b ? selected : withextension(selected, extensionof(other));
}

bool takesothersname(const std::string &selected, const std::string &other,
                     const std::string &target)
{
    return target != selected && (target == other || samefile(target, other));
}

bool isreplacement(const std::string &selected, const std::string &other)
{
    dpgroups::TFileId id;
    return dpgroups::regularfileid(other, id) && !samefile(selected, other);
}

bool replacefile(const std::string &selected, const std::string &other, int option, bool unicode,
                 const TReplaceMessage &say, const TReplaceQuestion &ask)
{
    // Checked again right before the replacement: the disk may have changed meanwhile.
    if (!isreplacement(selected, other)) return false;
    const std::string target = replacetarget(selected, other);
    if (target != selected) say(false, rsfileexthint);
    switch (option) {
    case 2: return keeptags(selected, other, target, unicode, say, ask);
    case 3: return onlytags(selected, other, unicode, say, ask);
    default: return replacewhole(selected, other, target, say);
    }
}

}  // namespace auswertung

VX_REGISTER_FORM(Tauswerten);
