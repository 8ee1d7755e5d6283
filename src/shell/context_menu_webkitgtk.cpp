#include "shell/context_menu_webkitgtk.h"

#include <algorithm>
#include <array>

namespace morvane::shell {
namespace {

constexpr std::array kEditingActions = {
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
};

bool is_editing(WebKitContextMenuItem* item) {
    const auto action = webkit_context_menu_item_get_stock_action(item);
    return std::find(kEditingActions.begin(), kEditingActions.end(), action) != kEditingActions.end();
}

// Removing items leaves separators at the ends and next to each other.
bool is_stray_separator(WebKitContextMenuItem* item, WebKitContextMenuItem* previous, bool last) {
    return webkit_context_menu_item_is_separator(item) &&
           (previous == nullptr || webkit_context_menu_item_is_separator(previous) || last);
}

void keep_editing_items(WebKitContextMenu* menu) {
    for (guint index = webkit_context_menu_get_n_items(menu); index-- > 0;) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
        if (!webkit_context_menu_item_is_separator(item) && !is_editing(item))
            webkit_context_menu_remove(menu, item);
    }
    for (guint index = webkit_context_menu_get_n_items(menu); index-- > 0;) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, index);
        WebKitContextMenuItem* previous =
            index == 0 ? nullptr : webkit_context_menu_get_item_at_position(menu, index - 1);
        if (is_stray_separator(item, previous, index + 1 == webkit_context_menu_get_n_items(menu)))
            webkit_context_menu_remove(menu, item);
    }
}

// Answers whether the menu is kept from showing.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    keep_editing_items(menu);
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void offer_only_editing_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace morvane::shell
