// The standard controls: panels, group boxes, labels, edits, memos, buttons, check and radio
// boxes, combo boxes, list boxes, progress bars, track bars, spin edits, images, timers.
// Values set from code never fire the change handlers (OnChange, OnClick of check boxes);
// only the user's input (or a test emitting the real GTK signal) does.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

class Panel : public Container {
public:
    explicit Panel(Component *owner);
    const char *class_name() const override { return "TPanel"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    void set_caption(const std::string &c) override;
    // Bevel: a sunken or raised frame of the panel ("BevelOuter").
    void set_bevel(int shadow);
    // The caption's label: drawn centred under the children, hidden while the caption is empty.
    GtkLabel *caption_label() const { return GTK_LABEL(label_); }

protected:
    GtkWidget *text_widget() const override { return label_; }
    void size_changed() override { center_caption(); }

private:
    void center_caption();
    GtkWidget *frame_;
    GtkWidget *label_ = nullptr;
};

class GroupBox : public Container {
public:
    explicit GroupBox(Component *owner);
    const char *class_name() const override { return "TGroupBox"; }
    void set_caption(const std::string &c) override;

protected:
    int frame_width() const override { return 6; }
    int frame_height() const override { return caption_.empty() ? 6 : 21; }
    GtkWidget *text_widget() const override;
};

enum class TextAlign { Left, Right, Center };

class Label : public Control {
public:
    explicit Label(Component *owner);
    const char *class_name() const override { return "TLabel"; }
    void set_caption(const std::string &c) override;
    void set_property(const std::string &key, const nlohmann::json &value) override;
    void set_alignment(TextAlign a);
    void set_word_wrap(bool w);
    // Auto-size: the label takes the size of its text (set from the layout; default on).
    void set_auto_size(bool a);
    bool auto_size() const { return auto_size_; }
    GtkLabel *label() const { return GTK_LABEL(label_); }
    // Clicks the label as the user would (emits the real button-release signal: fires OnClick).
    void click();

protected:
    GtkWidget *text_widget() const override { return label_; }
    void apply_size() override;

private:
    void fit();
    GtkWidget *label_;
    bool auto_size_ = true;
    bool word_wrap_ = false;
    TextAlign align_ = TextAlign::Left;
};

// A label drawn as a link: underlined, in the theme's link colour, with the hand cursor over it;
// a click fires OnClick. A TLabel with "Font": {"Underline": true, "Color": "clHotLight"} and
// "Cursor": "crHandPoint" looks and acts the same.
class LinkLabel : public Label {
public:
    explicit LinkLabel(Component *owner);
    const char *class_name() const override { return "TLinkLabel"; }
};

class Edit : public Control {
public:
    explicit Edit(Component *owner);
    const char *class_name() const override { return "TEdit"; }
    std::string caption() const override;
    void set_caption(const std::string &c) override;
    void set_property(const std::string &key, const nlohmann::json &value) override;
    // Limits typing (and pasting) only; text set by code may be longer. 0 = no limit.
    int max_length = 0;
    void set_read_only(bool r);
    void set_password_char(char c);
    void select_all();
    GtkEntry *entry() const { return GTK_ENTRY(widget()); }
    NotifyEvent OnChange;

private:
    int code_ = 0;
    bool inserting_ = false;
};

enum class ScrollBars { None, Horizontal, Vertical, Both, AutoBoth };

class Memo : public Control {
public:
    explicit Memo(Component *owner);
    const char *class_name() const override { return "TMemo"; }
    std::string caption() const override;
    void set_caption(const std::string &c) override;
    void set_property(const std::string &key, const nlohmann::json &value) override;
    // Lines: the text split at line breaks.
    std::vector<std::string> lines() const;
    int line_count() const;
    // Number of characters of the text (without fetching it).
    int char_count() const;
    // Appends one line; like a list of lines, each added line ends with a line break.
    void add_line(const std::string &line);
    void clear() { set_caption(""); }
    void set_read_only(bool r);
    void set_word_wrap(bool w);
    void set_scroll_bars(ScrollBars s);
    void scroll_to_end();
    void set_color(Color c) override;
    GtkTextView *view() const { return GTK_TEXT_VIEW(view_); }
    NotifyEvent OnChange;

protected:
    GtkWidget *event_widget() const override { return view_; }
    GtkWidget *text_widget() const override { return view_; }

private:
    GtkWidget *view_;
    int code_ = 0;
    bool word_wrap_ = true;
};

class Button : public Control {
public:
    explicit Button(Component *owner);
    const char *class_name() const override { return "TButton"; }
    void set_caption(const std::string &c) override;
    void set_property(const std::string &key, const nlohmann::json &value) override;
    // Set on the form when clicked inside a modal form (after OnClick).
    int modal_result = mrNone;
    // Escape clicks a cancel button; Enter a default button.
    void set_cancel(bool c);
    void set_default(bool d);
    // Clicks the button as the user would (emits "clicked").
    void click();

protected:
    GtkWidget *text_widget() const override;
    virtual void clicked();
};

enum class BitBtnKind {
    Custom,
    OK,
    Cancel,
    Help,
    Yes,
    No,
    Close,
    Abort,
    Retry,
    Ignore,
    All,
    NoToAll,
    YesToAll
};

class BitBtn : public Button {
public:
    explicit BitBtn(Component *owner);
    const char *class_name() const override { return "TBitBtn"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    BitBtnKind kind() const { return kind_; }
    // Sets the kind with its glyph and modal result; an empty caption gets the kind's caption.
    void set_kind(BitBtnKind k);
    int num_glyphs = 1;
    // A GTK stock icon as glyph ("gtk-open"); empty removes it. The glyph is left out while
    // the button is too narrow for it and its caption.
    void set_image_from_stock(const std::string &stock);
    void set_caption(const std::string &c) override;

protected:
    void apply_size() override;

private:
    void update_glyph();
    BitBtnKind kind_ = BitBtnKind::Custom;
    std::string glyph_, shown_glyph_;
};
// The modal result and caption ("&OK") a kind stands for.
int bitbtn_kind_result(BitBtnKind k);
std::string bitbtn_kind_caption(BitBtnKind k);

class SpeedButton : public Button {
public:
    explicit SpeedButton(Component *owner);
    const char *class_name() const override { return "TSpeedButton"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    void set_flat(bool f);
    // Buttons of one group index > 0 stay down one at a time.
    int group_index = 0;
    bool allow_all_up = false;
    bool down() const;
    void set_down(bool d);

protected:
    void clicked() override;

private:
    bool down_ = false;
};

class CheckBox : public Control {
public:
    explicit CheckBox(Component *owner);
    const char *class_name() const override { return "TCheckBox"; }
    void set_caption(const std::string &c) override;
    void set_property(const std::string &key, const nlohmann::json &value) override;
    bool checked() const;
    void set_checked(bool c);
    // Toggles as the user would (emits the real signal, fires OnClick and OnChange).
    void click();
    // A long caption breaks into lines within the control's width (layout: "WordWrap").
    void set_word_wrap(bool w);
    NotifyEvent OnChange;

protected:
    GtkWidget *text_widget() const override;
    void apply_wrap();
    int code_ = 0;
    bool word_wrap_ = false;
};

class RadioButton : public CheckBox {
public:
    explicit RadioButton(Component *owner);
    const char *class_name() const override { return "TRadioButton"; }
    void set_parent(Container *p) override;
};

enum class ComboStyle { DropDown, DropDownList };

class ComboBox : public Control {
public:
    explicit ComboBox(Component *owner);
    const char *class_name() const override { return "TComboBox"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    void set_style(ComboStyle s);
    ComboStyle style() const { return style_; }
    const std::vector<std::string> &items() const { return items_; }
    void set_items(const std::vector<std::string> &items);
    void add_item(const std::string &item);
    void clear_items();
    // -1: no selection.
    int item_index() const;
    void set_item_index(int i);
    // The edit text (editable style) or the selected item.
    std::string caption() const override;
    void set_caption(const std::string &c) override;
    // Selects as the user would (fires OnChange and OnSelect).
    void select(int i);
    // The edit of the editable style (nullptr for a drop-down list).
    GtkEntry *entry() const;
    // Editable style: limits typing (and pasting) to this many characters; text set by code and
    // an item chosen from the list may be longer. 0 = no limit.
    int max_length = 0;
    NotifyEvent OnChange, OnSelect;

protected:
    GtkWidget *event_widget() const override;

private:
    void build();
    ComboStyle style_ = ComboStyle::DropDownList;
    std::vector<std::string> items_;
    int code_ = 0;
    bool inserting_ = false;
};

class ListBox : public Control {
public:
    explicit ListBox(Component *owner);
    const char *class_name() const override { return "TListBox"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    int count() const;
    std::vector<std::string> items() const;
    std::string item(int i) const;
    void set_items(const std::vector<std::string> &items);
    void add_item(const std::string &item);
    void set_item(int i, const std::string &text);
    void delete_item(int i);
    void clear();
    void set_multi_select(bool m);
    bool multi_select() const { return multi_; }
    int item_index() const;  // the focused (or first selected) row, -1 for none
    void set_item_index(int i);
    bool selected(int i) const;
    void set_selected(int i, bool s);
    int sel_count() const;
    void select_all();
    void clear_selection();
    // Selects as the user would: emits the row activation path (fires OnClick).
    void click_item(int i);
    GtkTreeView *view() const { return GTK_TREE_VIEW(view_); }

protected:
    explicit ListBox(Component *owner, bool with_checks);
    GtkWidget *event_widget() const override { return view_; }
    GtkWidget *text_widget() const override { return view_; }
    GtkListStore *store_;
    GtkWidget *view_;
    int code_ = 0;

private:
    bool multi_ = false;
};

class CheckListBox : public ListBox {
public:
    explicit CheckListBox(Component *owner);
    const char *class_name() const override { return "TCheckListBox"; }
    bool checked(int i) const;
    void set_checked(int i, bool c);
    // Toggles the check box of an item as the user would (fires OnClickCheck).
    void toggle(int i);
    NotifyEvent OnClickCheck;
};

class ProgressBar : public Control {
public:
    explicit ProgressBar(Component *owner);
    const char *class_name() const override { return "TProgressBar"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    std::int32_t min() const { return min_; }
    std::int32_t max() const { return max_; }
    std::int32_t position() const { return pos_; }
    void set_min(std::int32_t v);
    void set_max(std::int32_t v);
    void set_position(std::int32_t v);

private:
    void update();
    std::int32_t min_ = 0, max_ = 100, pos_ = 0;
};

class TrackBar : public Control {
public:
    explicit TrackBar(Component *owner);
    const char *class_name() const override { return "TTrackBar"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    int min() const { return min_; }
    int max() const { return max_; }
    int position() const;
    void set_min(int v);
    void set_max(int v);
    void set_position(int v);
    // Where the value is drawn: 0 left, 1 right, 2 top, 3 bottom.
    int scale_pos() const { return scale_pos_; }
    void set_scale_pos(int p);
    void set_vertical(bool v);
    int frequency = 1;
    // Moves the slider as the user would (fires OnChange).
    void user_set_position(int v);
    NotifyEvent OnChange;

private:
    void build(bool vertical);
    int min_ = 0, max_ = 10;
    int scale_pos_ = 2;
    int code_ = 0;
};

class SpinEdit : public Control {
public:
    explicit SpinEdit(Component *owner);
    const char *class_name() const override { return "TSpinEdit"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    // The value, with typed text that was not confirmed yet taken over (and clamped) first.
    int value() const;
    void set_value(int v);
    void set_range(int min, int max);
    int min_value() const { return min_; }
    int max_value() const { return max_; }
    void set_increment(int inc);
    // Sets the value as the user would (fires OnChange).
    void user_set_value(int v);
    NotifyEvent OnChange;

private:
    int min_ = 0, max_ = 100;
    int code_ = 0;
};

class Image : public Control {
public:
    explicit Image(Component *owner);
    ~Image() override;
    const char *class_name() const override { return "TImage"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    // Loads a picture (any format GdkPixbuf reads); false (picture cleared) on failure.
    bool load_from_file(const std::string &path);
    bool load_from_memory(const void *data, size_t size);
    // A GTK stock icon ("gtk-dialog-warning") at the largest size, up to dialog size, that the
    // control shows whole.
    void set_stock(const std::string &stock_id);
    void set_pixbuf(GdkPixbuf *pb);  // takes a reference
    void clear();
    bool empty() const { return pixbuf_ == nullptr && stock_.empty(); }
    int picture_width() const;
    int picture_height() const;
    bool stretch = false, proportional = false, center = false, transparent = false;
    void refresh();

protected:
    void size_changed() override { refresh(); }

private:
    GtkWidget *image_;
    GdkPixbuf *pixbuf_ = nullptr;
    std::string stock_;
};

class Timer : public Component {
public:
    explicit Timer(Component *owner);
    ~Timer() override;
    const char *class_name() const override { return "TTimer"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    unsigned interval() const { return interval_; }
    void set_interval(unsigned ms);
    bool enabled() const { return enabled_; }
    void set_enabled(bool e);
    NotifyEvent OnTimer;

private:
    void restart();
    unsigned interval_ = 1000;
    bool enabled_ = true;
    guint source_ = 0;
};

// Plain text on the clipboard.
void clipboard_set_text(const std::string &text);
std::string clipboard_text();

// Shortens a path with "..." in its middle so that it fits into width pixels in the control's
// font (keeps the start and the file name as far as possible).
std::string shorten_path(const Control &c, const std::string &path, int width);

}  // namespace ui
