// Range controls: ProgressBar, TrackBar, SpinEdit (stdctrls.h).
#include "platform/ui/stdctrls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include "platform/resstring.h"
#include "platform/ui/form.h"
#include "platform/ui/props.h"
#include "platform/ui/stdctrls_shared.h"

namespace ui {

using detail::CodeChange;
using detail::find_label;
using detail::to_strings;

// ---------------------------------------------------------------------------------------------
// ProgressBar, TrackBar, SpinEdit

ProgressBar::ProgressBar(Component *owner) : Control(owner)
{
    set_widget(gtk_progress_bar_new());
    width_ = 150;
    height_ = 20;
    apply_size();
}

void ProgressBar::update()
{
    // Computing in double keeps max_ - min_ from overflowing int32 when, for example, min_ is
    // -2147483648 and max_ is 2147483647. Example: min 0, max 200, pos 50 gives 50 / 200 = 0.25.
    // An empty span (min_ == max_) shows 0.
    double span = static_cast<double>(max_) - static_cast<double>(min_);
    double f = span > 0 ? (static_cast<double>(pos_) - min_) / span : 0.0;
    // The clamp keeps the fraction passed to GTK within 0..1 whatever pos_ holds.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget()), std::clamp(f, 0.0, 1.0));
}

void ProgressBar::set_min(std::int32_t v)
{
    min_ = v;
    // The max_ fix comes before the clamp because std::clamp needs min_ <= max_. Example: min 0,
    // max 100, pos 30 and set_min(50) leave max 100 and pos 50; set_min(150) moves max and pos to
    // 150 as well.
    if (max_ < min_) max_ = min_;
    pos_ = std::clamp(pos_, min_, max_);
    update();
}

void ProgressBar::set_max(std::int32_t v)
{
    max_ = v;
    // Mirrors set_min: with min 0, set_max(-5) moves min_ to -5 too, so the clamp gets a valid
    // range and pos_ becomes -5.
    if (min_ > max_) min_ = max_;
    pos_ = std::clamp(pos_, min_, max_);
    update();
}

void ProgressBar::set_position(std::int32_t v)
{
    pos_ = std::clamp(v, min_, max_);
    update();
}

void ProgressBar::set_property(const std::string &key, const nlohmann::json &v)
{
    // Smooth is converted by props::to_bool and then discarded; the bar looks the same either way.
    if (key == "Min") set_min(props::to_int(key, v));
    else if (key == "Max") set_max(props::to_int(key, v));
    else if (key == "Position") set_position(props::to_int(key, v));
    else if (key == "Smooth") props::to_bool(key, v);
    else Control::set_property(key, v);
}

TrackBar::TrackBar(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
    width_ = 150;
    height_ = 40;
    build(false);
}

void TrackBar::build(bool vertical)
{
    // On the first build there is no widget yet, so the value starts at min_. On a rebuild, the
    // current rounded position is carried over to the new scale.
    int pos = widget() ? position() : min_;
    // The scale is given at least one unit of span: min 5, max 5 becomes 5..6. A step of 1 and
    // zero digits keep the value whole.
    GtkWidget *w = vertical ? gtk_vscale_new_with_range(min_, std::max(max_, min_ + 1), 1)
                            : gtk_hscale_new_with_range(min_, std::max(max_, min_ + 1), 1);
    gtk_scale_set_digits(GTK_SCALE(w), 0);
    // A rebuild drops the connections made for the old scale before swapping it in; input events
    // and the value-changed handler are connected again below for the new one.
    if (widget()) {
        disconnect_all();
        replace_widget(w);
    } else {
        set_widget(w);
    }
    connect_input_events();
    // The new scale is reset to the stored value position, so a rebuild keeps the ScalePos
    // setting.
    set_scale_pos(scale_pos_);
    {
        // The carried-over value is set under CodeChange and before value-changed is connected, so
        // no OnChange fires for it.
        CodeChange g(code_);
        gtk_range_set_value(GTK_RANGE(w), pos);
    }
    // Only changes made while code_ is zero reach OnChange: user drags and user_set_position.
    on_signal<void()>(w, "value-changed", [this] {
        if (!code_) OnChange(this);
    });
}

int TrackBar::position() const
{
    // Rounds the scale's double value by adding 0.5 and truncating: 3.5 gives 4, and 3.49 gives 3.
    return static_cast<int>(gtk_range_get_value(GTK_RANGE(widget())) + 0.5);
}

void TrackBar::set_min(int v)
{
    // CodeChange hides any value move GTK makes to fit the new range. max_ is not adjusted here;
    // the scale's upper bound is instead widened to at least min_ + 1.
    CodeChange g(code_);
    min_ = v;
    gtk_range_set_range(GTK_RANGE(widget()), min_, std::max(max_, min_ + 1));
}

void TrackBar::set_max(int v)
{
    CodeChange g(code_);
    max_ = v;
    gtk_range_set_range(GTK_RANGE(widget()), min_, std::max(max_, min_ + 1));
}

void TrackBar::set_position(int v)
{
    // Code-set position: clamped to min_..max_, with no OnChange.
    CodeChange g(code_);
    gtk_range_set_value(GTK_RANGE(widget()), std::clamp(v, min_, max_));
}

void TrackBar::user_set_position(int v)
{
    // Same as set_position but without CodeChange, so value-changed reaches OnChange as a user
    // move would.
    gtk_range_set_value(GTK_RANGE(widget()), std::clamp(v, min_, max_));
}

void TrackBar::set_scale_pos(int p)
{
    scale_pos_ = p;
    // 0..3 map to left, right, top and bottom, in the order of the ScalePos names in set_property;
    // any other value gives bottom.
    GtkPositionType t = p == 0   ? GTK_POS_LEFT
                        : p == 1 ? GTK_POS_RIGHT
                        : p == 2 ? GTK_POS_TOP
                                 : GTK_POS_BOTTOM;
    gtk_scale_set_value_pos(GTK_SCALE(widget()), t);
}

void TrackBar::set_vertical(bool v)
{
    // Only a change of direction rebuilds the scale, which replaces the widget with the other
    // scale type; asking for the current direction does nothing.
    if (v != GTK_IS_VSCALE(widget())) build(v);
}

void TrackBar::set_property(const std::string &key, const nlohmann::json &v)
{
    // Frequency is only stored, since nothing in this file reads it. TickStyle and TickMarks are
    // converted and discarded.
    if (key == "Min") set_min(props::to_int(key, v));
    else if (key == "Max") set_max(props::to_int(key, v));
    else if (key == "Position") set_position(props::to_int(key, v));
    else if (key == "Frequency") frequency = props::to_int(key, v);
    else if (key == "Orientation")
        set_vertical(props::to_enum(key, v, {"trHorizontal", "trVertical"}) == 1);
    else if (key == "ScalePos")
        set_scale_pos(props::to_enum(key, v, {"trLeft", "trRight", "trTop", "trBottom"}));
    else if (key == "TickStyle" || key == "TickMarks") props::to_string(key, v);
    else Control::set_property(key, v);
}

SpinEdit::SpinEdit(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
    // The spin button starts from the member defaults min_ and max_, with step 1 and no digits, so
    // it holds whole numbers.
    set_widget(gtk_spin_button_new_with_range(min_, max_, 1));
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(widget()), 0);
    width_ = 60;
    height_ = 23;
    apply_size();
    connect_input_events();
    // set_value and set_range raise code_, so only user edits and user_set_value reach OnChange.
    on_signal<void()>(widget(), "value-changed", [this] {
        if (!code_) OnChange(this);
    });
}

int SpinEdit::value() const
{
    // What was typed counts even when neither Enter nor a focus change confirmed it yet (a
    // dialog closed with its button right after typing); the typed value fires OnChange. Text
    // that is no number keeps the value as it was.
    const char *text = gtk_entry_get_text(GTK_ENTRY(widget()));
    // g_strtod only checks whether the text is a number. Trailing blanks are skipped, and the text
    // is committed only if something parsed and nothing else remains. For example, "42 " commits
    // 42, while "4x" keeps the old value.
    char *end = nullptr;
    g_strtod(text, &end);
    while (end && g_ascii_isspace(*end)) ++end;
    if (end != text && end && *end == 0) gtk_spin_button_update(GTK_SPIN_BUTTON(widget()));
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget()));
}

void SpinEdit::set_value(int v)
{
    // Silent counterpart of user_set_value below, which fires OnChange through value-changed.
    CodeChange g(code_);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget()), v);
}

void SpinEdit::user_set_value(int v) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget()), v); }

void SpinEdit::set_range(int min, int max)
{
    // max is raised to min when smaller: set_range(10, 5) gives 10..10. GTK may move the value
    // into the new range, and CodeChange keeps that move from firing OnChange.
    CodeChange g(code_);
    min_ = min;
    max_ = std::max(min, max);
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(widget()), min_, max_);
}

void SpinEdit::set_increment(int inc)
{
    // The page step is ten single steps: inc 5 moves 5 per arrow and 50 per page.
    gtk_spin_button_set_increments(GTK_SPIN_BUTTON(widget()), inc, inc * 10);
}

void SpinEdit::set_property(const std::string &key, const nlohmann::json &v)
{
    // Each bound keeps the other as it is. Because set_range raises max to min, a MinValue above
    // the current maximum moves the maximum too.
    if (key == "MinValue") set_range(props::to_int(key, v), max_);
    else if (key == "MaxValue") set_range(min_, props::to_int(key, v));
    else if (key == "Value") set_value(props::to_int(key, v));
    else if (key == "Increment") set_increment(props::to_int(key, v));
    else Control::set_property(key, v);
}

}  // namespace ui
