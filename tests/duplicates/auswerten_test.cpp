// The evaluation window: its state right after creation, the preview pictures, the rules of
// the group rows, and a group loaded from the duplicate table with real files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "platform/imagelimit.h"
#include "platform/ui/ui.h"
#include "tests/duplicates/auswerten_fixture.h"

namespace {

using vxtest::AuswertenTest;
using vxtest::make_picture;

// A PNG of width x height one-bit grey pixels, all black: a few kilobytes on disk, however
// large the picture it claims.
void write_blank_png(const std::string &path, uint32_t width, uint32_t height)
{
    // Appends v as four bytes, the most significant first, as PNG stores its numbers; 20000
    // (0x4E20) gives 00 00 4E 20.
    auto be32 = [](std::string &o, uint32_t v) {
        for (int k = 3; k >= 0; --k) o += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    // Writes a PNG chunk: the length counts the data only, while the CRC, started from 0, covers
    // the four type bytes and the data but not the length.
    auto chunk = [&](std::string &out, const char *type, const std::string &data) {
        be32(out, static_cast<uint32_t>(data.size()));
        const std::string td = std::string(type, 4) + data;
        out += td;
        be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(td.data()),
                                              static_cast<uInt>(td.size()))));
    };
    // The IHDR data is 13 bytes: width and height as four-byte numbers, then the five one-byte
    // fields below.
    std::string ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr += std::string("\x01\0\0\0\0", 5);  // 1 bit, grey, deflate, no filter, no interlace
    // Zero-initialised so the allocator fields are null and deflateInit uses zlib's own; a failing
    // ASSERT here returns from this helper only, not from the test.
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    // Each scanline is a filter byte of 0 followed by the packed one-bit pixels, all zero, so
    // black; width 11586 gives 1 + 1449 = 1450 bytes. The same row is fed once per line, so the
    // compressed IDAT stays a few kilobytes.
    std::string row(1 + (width + 7) / 8, '\0'), idat;
    char buf[1 << 16];
    // Runs height + 1 times: the extra pass has no input and calls Z_FINISH, so the end of the
    // deflate stream is written.
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : reinterpret_cast<Bytef *>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A call that fills buf completely may have more output pending, so deflate is repeated
        // until a call leaves room in buf.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf);
            z.avail_out = sizeof buf;
            // The return value is not checked; the output is taken from what avail_out says was
            // written.
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // The eight-byte PNG signature, then the header, all image data in a single IDAT chunk, and an
    // empty IEND.
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    vxtest::write_file(path, png);
}

// A value of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long status_kb(const std::string &key)
{
    // Lines read like "VmRSS:   12345 kB"; std::stol skips the leading blanks and stops at " kB".
    // Matching key + ":" at the start keeps one key from matching a longer one.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    // Reached when the file cannot be opened or no line starts with the key.
    return -1;
}

// Sets the process's peak resident memory back to what it holds now.
bool reset_peak_memory()
{
    // Writing 5 to clear_refs is the Linux way to reset VmHWM to the current VmRSS, so a later
    // VmHWM shows only the peak reached after this call.
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    // False when the file could not be opened or the write failed, for instance where the kernel
    // does not offer it.
    return static_cast<bool>(f);
}

// The width is scaled so that the height becomes 100, w * 100 / h, and exact halves go to the even
// neighbour: 3x200 gives 1.5 and so 2, 5x200 gives 2.5 and so 2, 7x200 gives 3.5 and so 4, 1x200
// gives 0.5 and so 0. A zero side gives 0, and a very wide picture gets the cap.
TEST(AuswertenRules, ThumbnailWidthRoundsHalvesToEvenAndIsCapped)
{
    struct {
        int w, h, expected;
    } cases[] = {{400, 300, 133}, {300, 400, 75},
                 {150, 100, 150}, {1, 200, 0},
                 {3, 200, 2},     {5, 200, 2},
                 {7, 200, 4},     {0, 10, 0},
                 {10, 0, 0},      {100000, 1, auswertung::thumbnailmaxwidth}};
    for (auto &c : cases)
        EXPECT_EQ(auswertung::thumbnailwidth(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(AuswertenRules, GroupTextByCount)
{
    EXPECT_EQ(auswertung::grouptext(0), "Keine Daten");
    EXPECT_EQ(auswertung::grouptext(1), "Datei entsprechen Suchparametern gefunden");
    EXPECT_EQ(auswertung::grouptext(2), "Doppelte Dateien gefunden");
    EXPECT_EQ(auswertung::grouptext(9999), "Doppelte Dateien gefunden");
    // A count of 10000 gives no text at all, while 9999 still gives the duplicate text.
    EXPECT_EQ(auswertung::grouptext(10000), "");
}

TEST(AuswertenRules, ShortenedPathCutsFromTheLeftUntilItFits)
{
    // One pixel per byte: easy to follow.
    auto bytes = [](const std::string &t) { return static_cast<int>(t.size()); };
    EXPECT_EQ(auswertung::shortenedpath("/a/b.mp3", 8, bytes), "/a/b.mp3");
    // The 12-byte path does not fit in 10, so bytes are cut from the left until ".." plus the rest
    // fits: ".." + "ic/x.mp3" is exactly 10.
    EXPECT_EQ(auswertung::shortenedpath("/music/x.mp3", 10, bytes), "..ic/x.mp3");
    // Blanks that come to the front after a cut go as well.
    EXPECT_EQ(auswertung::shortenedpath("/ab  cd/e", 7, bytes), "..cd/e");
    // A multi-byte character is removed whole, never split.
    EXPECT_EQ(auswertung::shortenedpath("/Ärger/a", 7, bytes), "..ger/a");
    // Nothing fits: nothing is left but the dots.
    EXPECT_EQ(auswertung::shortenedpath("/abc", 1, bytes), "..");
}

TEST(AuswertenRules, HighestGroupAndGroupRows)
{
    // fill_doppelt takes path, group and match text per row; column 3 holds the group, so the cell
    // set below turns /d's group 7 into text that counts as 0.
    vxtest::fill_doppelt({{"/a", 2, ""}, {"/b", 1, ""}, {"/c", 2, ""}, {"/d", 7, ""}});
    ar_doppelt->setcell(3, 3, "x7");  // not a number: counts 0
    EXPECT_EQ(auswertung::highestgroup(), 2);
    // grouprows gives the table indices of the rows of a group, in table order; an absent group
    // gives an empty list.
    EXPECT_EQ(auswertung::grouprows(2), (std::vector<int>{0, 2}));
    EXPECT_EQ(auswertung::grouprows(5), std::vector<int>{});
    ar_doppelt->clearrows();
    EXPECT_EQ(auswertung::highestgroup(), 0);
}

TEST(AuswertenRules, InfoTextHasMatchTextAndSize)
{
    vxtest::TempDir d;
    std::string p = d.file("a.bin");
    // 1572864 is 1.5 x 1048576, so "MB" here means 1048576 bytes and is shown with two decimals.
    vxtest::write_file(p, std::string(1572864, 'a'));  // 1.5 MB
    EXPECT_EQ(auswertung::infotext(p, " "), "1.50 MB");
    // A match text other than " " is put before the size, joined by " - ".
    EXPECT_EQ(auswertung::infotext(p, "97 %"), "97 % - 1.50 MB");
    // The second argument comes first in the text, and a file that does not exist leaves the date
    // after "Erstellt " empty.
    EXPECT_EQ(auswertung::picturetext(400, 300, d.file("missing.png")),
              "Größe 300 x 400, Erstellt ");
}

// ---- Preview pictures ----

TEST(PreviewList, ThumbnailOfALoadedPicture)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    vxtest::TempDir d;
    std::string wide = d.file("wide.png"), tall = d.file("tall.jpg"), bad = d.file("bad.png");
    make_picture(wide, 400, 300);
    make_picture(tall, 30, 60, true);
    vxtest::write_file(bad, "not a picture");

    TPreviewList list;
    // The item is loaded only when asked for, with the result kept in loaded; the raw pointer
    // stays usable because the list owns the item until Clear.
    auto add = [&](const std::string &path, bool load) {
        auto item = std::make_unique<TPreviewItem>();
        item->filename = path;
        if (load) item->loaded = item->LoadFromFile(path);
        TPreviewItem *raw = item.get();
        list.Add(std::move(item));
        return raw;
    };
    TPreviewItem *notloaded = add(tall, false);
    TPreviewItem *w = add(wide, true);
    TPreviewItem *t = add(tall, true);
    TPreviewItem *b = add(bad, true);
    EXPECT_FALSE(b->loaded);
    EXPECT_EQ(w->Width(), 400);
    EXPECT_EQ(w->Height(), 300);
    // The thumbnail is made lazily; GetPreview below is what makes it for w.
    EXPECT_EQ(w->thumbnail(), nullptr) << "made only when first asked for";

    EXPECT_EQ(list.GetPreview(wide), w);
    ASSERT_NE(w->thumbnail(), nullptr);
    // 400x300 scaled to height 100 gives 133.33, so 133 wide.
    EXPECT_EQ(gdk_pixbuf_get_width(w->thumbnail()), 133);
    EXPECT_EQ(gdk_pixbuf_get_height(w->thumbnail()), 100);
    // The first loaded item of the name: the one not loaded is passed over.
    EXPECT_EQ(list.GetPreview(tall), t);
    EXPECT_EQ(notloaded->thumbnail(), nullptr);
    // 30x60 scaled to height 100 gives 50.
    EXPECT_EQ(gdk_pixbuf_get_width(t->thumbnail()), 50);
    // Exact names only; an unreadable picture has no preview.
    EXPECT_EQ(list.GetPreview(d.file("WIDE.png")), nullptr);
    EXPECT_EQ(list.GetPreview(bad), nullptr);
    EXPECT_EQ(list.Count(), 4);
    // After Clear the items are gone; the raw pointers taken above are not used again.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetPreview(wide), nullptr);
}

TEST(PreviewList, NoPictureFromAFolderAFifoOrAPictureTooLargeToDecode)
{
    vxtest::TempDir d;
    std::string fifo = d.file("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Pictures just within and just beyond the image decoder's limit (4 bytes a pixel).
    const uint32_t side = 11585;  // 11585^2 x 4 < 512 MiB < 11586^2 x 4
    // Checked at compile time, so a change of the decoder limit stops this test from building
    // instead of silently testing other sizes. 11585^2 x 4 = 536848900 and 11586^2 x 4 =
    // 536941584, on either side of 536870912.
    static_assert(vx::image_fits(side, side) && !vx::image_fits(side + 1, side + 1));
    std::string huge = d.file("huge.png"), fits = d.file("fits.png");
    write_blank_png(huge, side + 1, side + 1);
    write_blank_png(fits, side, 200);
    // A picture cut short (checked at the end).
    std::string whole = d.file("whole.png"), cut = d.file("cut.png");
    make_picture(whole, 300, 200);
    std::string bytes = vxtest::read_file(whole);
    vxtest::write_file(cut, bytes.substr(0, bytes.size() / 2));
    // One item is reused for every load; each failed load must leave it without a size or a
    // thumbnail.
    TPreviewItem item;
    EXPECT_FALSE(item.LoadFromFile(fifo));
    EXPECT_FALSE(item.LoadFromFile(d.path()));
    EXPECT_FALSE(item.LoadFromFile(huge));
    EXPECT_EQ(item.MakeThumbnail(), nullptr);
    EXPECT_EQ(item.Width(), 0);
    // Within the limit the picture loads at thumbnail size and keeps its own size as numbers.
    ASSERT_TRUE(item.LoadFromFile(fits));
    // The picture is decoded at thumbnail size, yet Width and Height report the size the file
    // states.
    EXPECT_EQ(item.Width(), static_cast<int>(side));
    EXPECT_EQ(item.Height(), 200);
    ASSERT_NE(item.MakeThumbnail(), nullptr);
    // Scaling 11585 x 200 to height 100 would give 5792.5 wide; the expected 4000 is the capped
    // width.
    EXPECT_EQ(gdk_pixbuf_get_width(item.thumbnail()), 4000);
    EXPECT_EQ(gdk_pixbuf_get_height(item.thumbnail()), 100);
    // A picture cut short shows the part that could be read, at thumbnail size like any other.
    ASSERT_TRUE(item.LoadFromFile(cut));
    EXPECT_EQ(item.Width(), 300);
    ASSERT_NE(item.MakeThumbnail(), nullptr);
    // 300x200 scaled to height 100 gives 150 x 100, the same as for a whole file.
    EXPECT_EQ(gdk_pixbuf_get_width(item.thumbnail()), 150);
    EXPECT_EQ(gdk_pixbuf_get_height(item.thumbnail()), 100);
}

// ---- The window ----

TEST_F(AuswertenTest, StateAfterCreation)
{
    // The global window pointer refers to the window the fixture made.
    EXPECT_EQ(auswerten, form);
    EXPECT_EQ(form->caption(), "Ergebnis einer Aufräumfunktion abarbeiten");
    EXPECT_EQ(form->form_style(), ui::FormStyle::StayOnTop);
    EXPECT_EQ(form->position(), ui::Position::MainFormCenter);
    EXPECT_FALSE(form->visible());
    EXPECT_FALSE(form->cbEnablePreview->checked()) << "the designed value is overridden";
    ASSERT_NE(form->previewlist, nullptr);
    EXPECT_EQ(form->previewlist->Count(), 0);
    EXPECT_TRUE(form->eopt1->checked());
    EXPECT_FALSE(form->eopt2->checked());
    EXPECT_EQ(form->eopt2->hint(), "Datei ersetzen, aber Tag behalten");
    EXPECT_EQ(form->btntagedit->caption(), "Tag-Editor    ");
    EXPECT_EQ(form->f_label->caption(), "xxxxx / xxxxx");
    EXPECT_EQ(form->aktionstimer->interval(), 100u);
    EXPECT_EQ(form->Action_inzwischenablage->shortcut(), "Ctrl+C");
    EXPECT_EQ(form->Action_aktualisieren->shortcut(), "F5");
    EXPECT_GE(form->ImageList_wahlgrid->count(), 5);
    EXPECT_EQ(form->wahlgrid->fixed_rows, 0);
    EXPECT_EQ(form->wahlgrid->fixed_cols, 0);
    EXPECT_EQ(form->lastmovefolder, "");
    EXPECT_EQ(form->pendingcommand, 0);
    EXPECT_EQ(form->getselectedfile(), "");
}

TEST_F(AuswertenTest, LayoutLoadsWithItsClass)
{
    // check_all_layouts returns one text per problem; any text naming "auswerten" fails the test.
    for (const std::string &e : ui::check_all_layouts())
        EXPECT_EQ(e.find("auswerten"), std::string::npos) << e;
}

TEST_F(AuswertenTest, EmptyTableEndsWithAnInformation)
{
    vxtest::fill_doppelt({});
    int released = 0;
    TModuleMemoryRelease r;
    // Counts how often the release message for an empty table is logged; the test expects exactly
    // one.
    r.log = [&](const std::string &t) {
        if (t.find("tauswerten.start():keine daten") != std::string::npos) ++released;
    };
    SetModuleMemoryRelease(r);
    // Queued before start so the information box is answered at once instead of waiting for a
    // click.
    ui::Responder::instance().answer_message(ui::mrOk);
    form->start(false, true);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(form->visible());
    ASSERT_FALSE(ui::Responder::instance().log().empty());
    EXPECT_EQ(ui::Responder::instance().log().back().text,
              "Funktion abgeschlossen - keine Dateien gefunden!");
    // Clears the hook, so that later code cannot call the lambda that refers to this test's local
    // counter.
    SetModuleMemoryRelease({});
}

TEST_F(AuswertenTest, AutomaticModeHandsTheHighestGroupOver)
{
    vxtest::fill_doppelt({{file("a"), 1, ""}, {file("b"), 3, ""}});
    int32_t got = 0;
    // The hook receives the highest group number, here 3 of groups 1 and 3, instead of the window
    // being shown.
    Tauswerten::autoselect = [&](int32_t g) { got = g; };
    form->start(true, false);
    EXPECT_EQ(got, 3);
    EXPECT_FALSE(form->visible()) << "the automatic mode does not show the window";
}

TEST_F(AuswertenTest, GroupRowsOfRealFiles)
{
    // a is 1 MiB and gone is never created, so its row shows the file as removed.
    std::string a = file("a.dat", 1048576), b = file("b.dat"), gone = dir.file("gone.mp3");
    std::string pic = dir.file("p.png");
    make_picture(pic, 400, 300);
    // The group-2 row is not part of group 1, so the rows shown hold table indices 0, 2, 3 and 4.
    vxtest::fill_doppelt(
        {{a, 1, "98 %"}, {file("other"), 2, ""}, {b, 1, ""}, {gone, 1, ""}, {pic, 1, ""}});
    form->cbEnablePreview->set_checked(true);
    open_at(1);
    pump();
    EXPECT_TRUE(form->visible());
    EXPECT_EQ(form->highestgroup, 2);
    EXPECT_EQ(form->currentgroup, 1);
    EXPECT_EQ(dpabfragepos, 1);
    EXPECT_TRUE(form->grouploaded);
    EXPECT_EQ(form->f_label->caption(), "1/2");
    EXPECT_EQ(form->f_balken->max(), 2);
    EXPECT_EQ(form->f_balken->position(), 1);
    EXPECT_EQ(form->grouptext, "Doppelte Dateien gefunden");

    auto *g = form->wahlgrid;
    // Four files of group 1 with three rows each.
    ASSERT_EQ(g->row_count(), 12);
    // Labels, hidden table index and kind of each row, three rows per file.
    struct {
        const char *label, *index, *kind;
    } rows[] = {
        {"       Datei:", "0", "f"}, {"       Tags:", "0", "t"},    {"       Info:", "0", "i"},
        {"       Datei:", "2", "f"}, {"       Tags:", "2", "t"},    {"       Info:", "2", "i"},
        {"       Datei:", "3", "f"}, {"       Tags:", "3", "t"},    {"       Info:", "3", "i"},
        {"       Datei:", "4", "f"}, {"       Vorschau", "4", "p"}, {"       Info:", "4", "i"}};
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(g->cell(0, r), rows[r].label) << r;
        EXPECT_EQ(g->cell(2, r), rows[r].index) << r;
        EXPECT_EQ(g->cell(3, r), rows[r].kind) << r;
        // Only row 10, the picture's preview row, is 100 high, the thumbnail's height.
        EXPECT_EQ(g->row_height(r), r == 10 ? 100 : g->default_row_height) << r;
    }
    EXPECT_EQ(g->cell(1, 0), a);
    EXPECT_EQ(g->cell(1, 2), "98 % - 1.00 MB");
    EXPECT_EQ(g->cell(1, 5), "0.00 MB");
    EXPECT_EQ(g->cell(1, 7), "Datei entfernt / verschoben / umbenannt");
    EXPECT_EQ(g->cell(1, 8), "Datei entfernt / verschoben / umbenannt");
    EXPECT_EQ(g->cell(1, 10).rfind("Größe 300 x 400, Erstellt ", 0), 0u) << g->cell(1, 10);
    ASSERT_EQ(form->previewlist->Count(), 1);
    TPreviewItem *item = form->previewlist->GetPreview(pic);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(item->thumbnail()), 133);

    // Column widths follow the grid.
    EXPECT_EQ(g->col_width(0), 100);
    // Column 1 takes the grid's width less 140; columns 2 and 3 are kept at zero width and hold
    // the table index and the row kind.
    EXPECT_EQ(g->col_width(1), g->width() - 140);
    EXPECT_EQ(g->col_width(2), 0);
    EXPECT_EQ(g->col_width(3), 0);

    // Selecting a file: caption, hint and buttons follow it.
    select_file(1);
    EXPECT_EQ(form->getselectedfile(), b);
    EXPECT_EQ(form->caption(), "Doppelte Dateien gefunden - " + b);
    EXPECT_EQ(g->hint(), b);
    EXPECT_TRUE(form->btnloeschen->enabled());
    select_file(2);
    EXPECT_EQ(form->getselectedfile(), gone);
    // For a file that no longer exists every button that needs the file is disabled, while
    // Ersetzen stays enabled.
    for (ui::Button *btn :
         {form->btnabspielen, form->btnloeschen, form->btnnurdiesesbehalten, form->btnverschieben,
          form->btntagedit, form->btnVerzeichnis, form->btnindiezwischenablage})
        EXPECT_FALSE(btn->enabled()) << btn->name();
    EXPECT_TRUE(form->btnersetzen->enabled());
    select_file(3);
    screenshot("auswerten_group");

    // Previews off: the picture shows its tags row again.
    form->cbEnablePreview->click();
    pump();
    EXPECT_EQ(g->cell(3, 10), "t");
    EXPECT_EQ(form->previewlist->Count(), 0);
}

TEST_F(AuswertenTest, APreviewOfAHugePictureTakesNoHugeMemory)
{
    // 20000 x 20000 pixels in a file of a few kilobytes: decoded whole it would take 1.6 GB.
    std::string huge = dir.file("huge.png"), small = dir.file("small.png");
    write_blank_png(huge, 20000, 20000);
    make_picture(small, 400, 300);
    vxtest::fill_doppelt({{huge, 1, ""}, {small, 1, ""}});
    form->cbEnablePreview->click();
    ASSERT_TRUE(form->cbEnablePreview->checked());
    // The resident size before opening; after the peak is reset, VmHWM minus this is the growth
    // caused by opening and drawing the group.
    const long before = status_kb("VmRSS");
    ASSERT_GT(before, 0);
    ASSERT_TRUE(reset_peak_memory());
    open_at(1);
    form->wahlgrid->repaint();
    pump();
    const long grown = status_kb("VmHWM") - before;
    // 200 MB expressed in kB; decoding the picture whole would need eight times as much.
    EXPECT_LT(grown, 200L * 1024) << "peak growth " << grown << " kB";
    EXPECT_TRUE(form->grouploaded);
    // The huge picture's second row still has the preview kind, but it gets no size text and no
    // preview item.
    EXPECT_EQ(form->wahlgrid->cell(3, 1), "p");
    EXPECT_EQ(form->wahlgrid->cell(1, 1).find("Größe"), std::string::npos);
    EXPECT_EQ(form->previewlist->GetPreview(huge), nullptr);
    TPreviewItem *item = form->previewlist->GetPreview(small);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(item->thumbnail()), 133);
    // The small picture is the second file, so its preview row is row 4.
    EXPECT_EQ(form->wahlgrid->cell(1, 4).rfind("Größe 300 x 400, Erstellt ", 0), 0u);
}

TEST_F(AuswertenTest, ALongPathIsShortenedFromTheLeft)
{
    std::string deep = dir.path();
    // Twelve folders of about 33 characters each make a path far wider than the column.
    for (int i = 0; i < 12; ++i) deep += "/ein_ziemlich_langer_ordnername_" + std::to_string(i);
    ASSERT_EQ(g_mkdir_with_parents(deep.c_str(), 0700), 0);
    std::string p = deep + "/lied.mp3";
    vxtest::write_file(p, "x");
    vxtest::fill_doppelt({{p, 1, ""}});
    open_at(1);
    std::string shown = form->wahlgrid->cell(1, 0);
    ASSERT_EQ(shown.rfind("..", 0), 0u) << shown;
    // The shown text after ".." is exactly the tail of the full path of the same length.
    EXPECT_EQ(p.substr(p.size() - (shown.size() - 2)), shown.substr(2));
    EXPECT_EQ(form->grouptext, "Datei entsprechen Suchparametern gefunden");
    EXPECT_EQ(form->getselectedfile(), p);
}

}  // namespace
