"""Pages that must say what to do: the dataset page before Ctrl+D, in both languages."""

from qorop import check, scenario
from scenarios.sees_lang import both, pick, start_in

_HIDDEN = both("Панель датасета скрыта: нажмите Ctrl+D, чтобы показать её (и ещё раз, чтобы убрать).",
               "The dataset panel is hidden: press Ctrl+D to bring it out (and again to put it away).")


def _dataset_page_says_what_to_do(ctx, lang):
    q = start_in(ctx, lang)
    q.tab(pick(lang, "Зрение", "Vision"))
    q.tab(pick(lang, "Датасет", "Dataset"))
    hint = q.find(_HIDDEN, "label", timeout=10)
    check(hint.name.startswith(pick(lang, "Панель", "The dataset")), f"the hint is in the other language: {hint.name}")
    check(not q.find_all(pick(lang, "Создать", "Create"), "push button"), "the dataset panel shows before Ctrl+D")
    q.focus_main()
    ctx.desktop.key("ctrl+d")
    q.find(pick(lang, "Создать", "Create"), "push button", timeout=10)
    check(not q.find_all(_HIDDEN, "label"), "the hint stays while the dataset panel shows")
    ctx.desktop.key("ctrl+d")
    q.find(_HIDDEN, "label", timeout=10)


@scenario("sees_dataset_page_says_what_to_do_ru", start=False)
def sees_dataset_page_says_what_to_do_ru(ctx):
    _dataset_page_says_what_to_do(ctx, "ru")


@scenario("sees_dataset_page_says_what_to_do_en", start=False)
def sees_dataset_page_says_what_to_do_en(ctx):
    _dataset_page_says_what_to_do(ctx, "en")
