#!/usr/bin/env python3
"""Draws the report of a candyworks-balance run.

    python3 balance_report.py OUT_DIR [--compare-with REAL_DIR]

reads OUT_DIR/summary.json and the CSVs it names, and writes into OUT_DIR:
  report.md    the findings (computed from the run), the differences between the configurations
               with their spread over the seeds, the numbers behind the figures, and the figures
  coins.png    coins held and income over time; with two or more configurations, each one's
               ratio to the first, player by player (the same seed in each)
  unlocks.png  hours until each level is unlocked, on the calendar and in play
  level.png    one configuration: levels over calendar days and over played hours; two or more:
               each one's difference from the first in the hours to unlock each level
  sources.png  where the coins and the candy came from, day by day
  sweep.png    a sweep only: the chosen measures against the swept value
  compare.png  with --compare-with, the simulated beside what real players did (REAL_DIR is what
               `candyworks-cloud report` wrote): hours to unlock each level, levels over the
               calendar and sessions per day, each configuration beside the variant of its name
Every file is written to a temporary name first and renamed, so a failed run leaves the previous
report whole.
"""

import csv
import json
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLOURS = ["#1c1c1c", "#d9480f", "#1864ab", "#2b8a3e", "#862e9c", "#e67700", "#0b7285", "#c2255c"]
HATCHES = [None, "//", "\\\\", "..", "xx", "--", "++", "oo"]
MARKERS = ["o", "s", "^", "D", "v", "P", "X", "*"]

COIN_SOURCES = [("passive_coins", "passive income"), ("offline_coins", "offline catch-up"),
                ("sale_coins", "sales"), ("booster_coins", "booster sales"), ("ad_coins", "ads (10x offline)")]
CANDY_SOURCES = [("game_candy", "candy games"), ("chest_candy", "chests"), ("ad_candy", "ads (10x chest)")]


def replace_atomically(path, write):
    temp = path + ".partial"
    try:
        write(temp)
        os.replace(temp, path)
    finally:
        if os.path.exists(temp):
            os.remove(temp)


def save(fig, out, name):
    path = os.path.join(out, name)
    replace_atomically(path, lambda temp: fig.savefig(temp, format="png", dpi=110))
    plt.close(fig)


def number(text):
    return float(text) if text not in ("", None) else float("nan")


def read_sessions(path):
    players = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            players.setdefault(int(row["player"]), []).append(row)
    return players


def read_unlocks(path):
    """{player: {level: (calendar hours, played hours)}}; level 1 is had from the start."""
    unlocks = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            unlocks.setdefault(int(row["player"]), {})[int(row["level"])] = (number(row["hours"]),
                                                                            number(row["played_hours"]))
    return unlocks


def quantile(values, q):
    values = sorted(v for v in values if not math.isnan(v))
    if not values:
        return float("nan")
    at = q * (len(values) - 1)
    below = int(math.floor(at))
    above = min(below + 1, len(values) - 1)
    low, high = values[below], values[above]
    if math.isinf(low) or math.isinf(high):
        return low if at - below < 0.5 else high
    return low + (high - low) * (at - below)


def spread(values):
    return quantile(values, 0.5), quantile(values, 0.1), quantile(values, 0.9)


def on_grid(rows, column, grid, x="hours"):
    """One player's value at their last session end at or before each grid moment."""
    values, i, last = [], 0, float("nan")
    for t in grid:
        while i < len(rows) and number(rows[i][x]) <= t:
            last = number(rows[i][column])
            i += 1
        values.append(last)
    return values


def band(columns, grid_len):
    med, lo, hi = [], [], []
    for k in range(grid_len):
        m, low, high = spread([c[k] for c in columns])
        med.append(m)
        lo.append(low)
        hi.append(high)
    return med, lo, hi


def positive(values):
    return [v if v > 0 else float("nan") for v in values]


def fmt(value, digits=3):
    """A number for a table cell, in the unit its row names."""
    if value is None or math.isnan(value):
        return "-"
    if math.isinf(value):
        return "never" if value > 0 else "-"
    size = abs(value)
    if size == 0:
        return "0"
    if size >= 1e5 or size < 1e-2:
        return f"{value:.{digits}g}"
    if size >= 100:
        return f"{value:.0f}"
    return f"{value:.1f}" if size >= 10 else f"{value:.2f}"


def signed(value):
    text = fmt(value)
    return "+" + text if value is not None and not math.isnan(value) and value > 0 else text


def cell(values, sign=False):
    m, lo, hi = spread(values)
    show = signed if sign else fmt
    if math.isnan(m):
        return "-"
    return f"{show(m)} ({show(lo)} to {show(hi)})"


class Run:
    """One configuration's results, player by player."""

    def __init__(self, out, entry, players):
        self.name = entry["name"]
        self.entry = entry
        self.sessions = read_sessions(os.path.join(out, entry["file"] + ".csv"))
        self.unlocks = read_unlocks(os.path.join(out, entry["file"] + "-unlocks.csv"))
        self.players = list(range(players))

    def unlock(self, player, level, played=False):
        got = self.unlocks.get(player, {}).get(level)
        if level == 1:
            return 0.0
        return (got[1] if played else got[0]) if got else float("inf")

    def last(self, player, column):
        rows = self.sessions.get(player)
        return number(rows[-1][column]) if rows else float("nan")

    def reached_by_half(self, level):
        return sum(math.isfinite(self.unlock(p, level)) for p in self.players) * 2 >= len(self.players)

    def daily(self, parts, days):
        """Per day (of the calendar, from the first session) each source's earnings, all players."""
        earned = {column: [0.0] * days for column, _ in parts}
        for rows in self.sessions.values():
            before = {column: 0.0 for column, _ in parts}
            for row in rows:
                day = min(int(number(row["hours"]) // 24), days - 1)
                for column, _ in parts:
                    now = number(row[column])
                    earned[column][day] += now - before[column]
                    before[column] = now
        return earned


# --- Findings ----------------------------------------------------------------------------------------


def leading_source(run, days):
    """The source that gives the most coins from some day to the end, and the one before it."""
    earned = run.daily(COIN_SOURCES, days)
    label = dict(COIN_SOURCES)
    leader = [max(COIN_SOURCES, key=lambda p: earned[p[0]][d])[0] if any(earned[c][d] for c, _ in COIN_SOURCES)
              else None for d in range(days)]
    last = next((d for d in range(days - 1, -1, -1) if leader[d] is not None), None)
    if last is None:
        return "No coins were earned."
    top = leader[last]
    start = last
    while start > 0 and leader[start - 1] in (top, None):
        start -= 1
    total = sum(sum(earned[c][start:]) for c, _ in COIN_SOURCES)
    share = 100 * sum(earned[top][start:]) / total if total > 0 else 0
    text = (f"**{label[top]}** gives the most coins from day {start + 1} on "
            f"({share:.0f} % of the coins earned from then to the end)")
    if start > 0:
        before = {c: sum(earned[c][:start]) for c, _ in COIN_SOURCES}
        first = max(before, key=before.get)
        all_before = sum(before.values())
        if all_before > 0:
            days_before = "day 1" if start == 1 else f"days 1-{start}"
            text += f"; before that, {label[first]} ({100 * before[first] / all_before:.0f} % of {days_before})"
    return text + "."


def longest_wait(run):
    """The level whose unlock comes longest after the one before it, on the calendar and in play."""
    best = {}
    for played in (False, True):
        gaps = []
        for level in range(2, 11):
            if not run.reached_by_half(level):
                break
            waits = [run.unlock(p, level, played) - run.unlock(p, level - 1, played) for p in run.players]
            gaps.append((quantile(waits, 0.5), level))
        if gaps:
            best[played] = max(gaps)
    if not best:
        return "Fewer than half the players unlocked level 2."
    wait, level = best[False]
    text = (f"Level **{level}** waits longest after the level before it: {wait:.1f} calendar hours "
            f"(median over the players)")
    played_wait, played_level = best[True]
    if played_level == level:
        text += f", {played_wait:.2f} hours of play"
    else:
        text += f"; in play, level **{played_level}** waits longest ({played_wait:.2f} hours of play)"
    return text + "."


def energy_waits(run):
    """Share of played time spent with no energy for a candy game, by the level at the time."""
    waited, played = {}, {}
    for rows in run.sessions.values():
        before_wait = before_played = 0.0
        for row in rows:
            level = int(number(row["level"]))
            wait, play = number(row["energy_wait_hours"]), number(row["played_hours"])
            waited[level] = waited.get(level, 0.0) + wait - before_wait
            played[level] = played.get(level, 0.0) + play - before_played
            before_wait, before_played = wait, play
    total_wait, total_played = sum(waited.values()), sum(played.values())
    if total_played <= 0:
        return "No time was played."
    if total_wait <= 0:
        return "Players never waited on energy."
    share = {level: waited[level] / played[level] for level in played if played[level] > 0.01 * total_played}
    worst = max(share, key=share.get)
    return (f"Players wait on energy for {100 * total_wait / total_played:.0f} % of their played time, "
            f"most at level **{worst}** ({100 * share[worst]:.0f} % of the time played at that level).")


def findings(runs, summary):
    days = max(1, int(math.ceil(summary["days"])))
    lines = ["## Findings", ""]
    for run in runs:
        if len(runs) > 1:
            lines.append(f"**{run.name}**")
            lines.append("")
        lines.append(f"- {leading_source(run, days)}")
        lines.append(f"- {longest_wait(run)}")
        lines.append(f"- {energy_waits(run)}")
        ends = [run.last(p, "level") for p in run.players]
        lines.append(f"- At the end, the median player has unlocked {quantile(ends, 0.5):g} levels; "
                     f"{sum(math.isfinite(run.unlock(p, 10)) for p in run.players)} of {len(run.players)} "
                     f"players unlocked all ten.")
        lines.append("")
    return lines


# --- Comparisons -------------------------------------------------------------------------------------


def paired(first, other, pick):
    """pick(run, player) for each player (the same seed in both), as (first's, other's) pairs."""
    return [(pick(first, p), pick(other, p)) for p in first.players if p in other.players]


def differences(runs):
    """Rows (measure with its unit, cells) of each configuration against the first, seed by seed."""
    first = runs[0]
    rows = []

    def add(label, pick, ratio=False):
        cells = []
        for other in runs[1:]:
            pairs = [(a, b) for a, b in paired(first, other, pick) if math.isfinite(a) and math.isfinite(b)]
            if ratio:
                values = [b / a for a, b in pairs if a > 0]
            else:
                # Float sums of the same frames in another order differ by a few parts in 1e12.
                values = [0.0 if abs(b - a) < 1e-6 * max(1.0, abs(a)) else b - a for a, b in pairs]
            cells.append(cell(values, sign=not ratio) if len(values) * 2 >= len(first.players) else "-")
        rows.append((label, cells))

    for level in range(2, 11):
        if not (first.reached_by_half(level) or any(r.reached_by_half(level) for r in runs[1:])):
            continue
        add(f"level {level} unlocked, calendar hours", lambda r, p, lv=level: r.unlock(p, lv))
        add(f"level {level} unlocked, played hours", lambda r, p, lv=level: r.unlock(p, lv, True))
    add("coins held at the end, ratio", lambda r, p: r.last(p, "coin"), ratio=True)
    add("income at the end, ratio", lambda r, p: r.last(p, "income"), ratio=True)
    add("level at the end, levels", lambda r, p: r.last(p, "level"))
    add("candy games played, games", lambda r, p: r.last(p, "candy_games"))
    add("waiting on energy, hours", lambda r, p: r.last(p, "energy_wait_hours"))
    add("played, hours", lambda r, p: r.last(p, "played_hours"))
    return rows


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|---|" + "---|" * (len(header) - 1)]
    lines += ["| " + " | ".join([label] + cells) + " |" for label, cells in rows]
    return lines


def numbers(runs, players):
    rows = []
    for level in range(2, 11):
        for played, unit in [(False, "calendar hours"), (True, "played hours")]:
            rows.append((f"level {level} unlocked, {unit}",
                         [cell([r.unlock(p, level, played) for p in r.players]) for r in runs]))
        rows.append((f"level {level} unlocked, players of {players}",
                     [str(sum(math.isfinite(r.unlock(p, level)) for p in r.players)) for r in runs]))
    for column, label in [("level", "level at the end, levels"), ("coin", "coins held at the end, coins"),
                          ("income", "income at the end, coins a minute"),
                          ("candy_games", "candy games played, games"),
                          ("energy_wait_hours", "waiting on energy, hours"), ("played_hours", "played, hours")]:
        rows.append((label, [cell([r.last(p, column) for p in r.players]) for r in runs]))
    rows.append(("simulated speed, player-days a second",
                 [fmt(r.entry["playerDaysPerSecond"]) for r in runs]))
    return rows


# --- Figures -----------------------------------------------------------------------------------------


def draw_band(ax, xs, med, lo, hi, n, label, scale=None):
    colour = COLOURS[n % len(COLOURS)]
    f = positive if scale == "log" else (lambda v: v)
    ax.plot(xs, f(med), color=colour, label=label, linewidth=1.6, linestyle="-" if n == 0 else "--")
    ax.fill_between(xs, f(lo), f(hi), facecolor=colour, alpha=0.15, linewidth=0.6, edgecolor=colour,
                    hatch=HATCHES[n % len(HATCHES)])


def coins_figure(runs, grid, days, out, who):
    first = runs[0]
    compare = len(runs) > 1
    fig, axes = plt.subplots(2, 2 if compare else 1, figsize=(12 if compare else 7, 8), squeeze=False)
    for row, (column, what, unit) in enumerate([("coin", "Coins held", "coins"),
                                                ("income", "Income", "coins a minute")]):
        shown = [first] if compare else runs
        for n, r in enumerate(shown):
            med, lo, hi = band([on_grid(r.sessions[p], column, grid) for p in r.sessions], len(grid))
            draw_band(axes[row][0], days, med, lo, hi, n, r.name, "log")
        ax = axes[row][0]
        ax.set_yscale("log")
        ax.set_title(f"{what}" + (f": {first.name}" if compare else "") + " (median, 10-90 % of players)")
        ax.set_ylabel(f"{unit} (log scale)")
        if compare:
            ax = axes[row][1]
            for n, r in enumerate(runs[1:], start=1):
                columns = []
                for p in first.players:
                    if p in first.sessions and p in r.sessions:
                        a = on_grid(first.sessions[p], column, grid)
                        b = on_grid(r.sessions[p], column, grid)
                        columns.append([y / x if x > 0 else float("nan") for x, y in zip(a, b)])
                med, lo, hi = band(columns, len(grid))
                draw_band(ax, days, med, lo, hi, n, r.name, "log")
            ax.axhline(1, color=COLOURS[0], linewidth=0.8)
            ax.set_yscale("log")
            ax.set_title(f"{what}: ratio to {first.name}, player by player (median, 10-90 %)")
            ax.set_ylabel(f"ratio to {first.name} (log scale)")
    for ax in axes.flat:
        ax.set_xlabel("calendar days since the first session")
        ax.grid(True, which="major", alpha=0.3)
        ax.legend(fontsize="small")
    fig.suptitle(who)
    fig.tight_layout()
    save(fig, out, "coins.png")


def unlocks_figure(runs, hours, out, who):
    fig, axes = plt.subplots(1, 2, figsize=(13, 4.8))
    width = 0.8 / max(len(runs), 1)
    for ax, played, unit in [(axes[0], False, "calendar hours since the first session"),
                             (axes[1], True, "hours of play")]:
        for n, r in enumerate(runs):
            xs, med, lo, hi = [], [], [], []
            for level in range(2, 11):
                if not r.reached_by_half(level):
                    continue
                m, low, high = spread([r.unlock(p, level, played) for p in r.players])
                high = min(high, hours)
                xs.append(level + (n - (len(runs) - 1) / 2) * width)
                med.append(m)
                lo.append(max(m - low, 0))
                hi.append(max(high - m, 0))
            if xs:
                ax.errorbar(xs, med, yerr=[lo, hi], fmt=MARKERS[n % len(MARKERS)], color=COLOURS[n % len(COLOURS)],
                            capsize=4, label=r.name)
        ax.set_yscale("log")
        ax.set_xticks(range(2, 11))
        ax.set_xlabel("level")
        ax.set_ylabel(f"{unit} (log scale)")
        ax.set_title("Time to unlock each level, " + ("in play" if played else "on the calendar") +
                     " (median, 10-90 %)")
        ax.grid(True, which="major", alpha=0.3)
        ax.legend(fontsize="small")
    fig.suptitle(who)
    fig.tight_layout()
    save(fig, out, "unlocks.png")


def level_figure(runs, summary, out, who):
    hours = summary["days"] * 24
    if len(runs) == 1:
        r = runs[0]
        fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
        played_end = max((r.last(p, "played_hours") for p in r.players), default=1)
        for ax, x, end, unit in [(axes[0], "hours", hours, "calendar days since the first session"),
                                 (axes[1], "played_hours", played_end, "hours of play")]:
            step = max(end / 400.0, 0.01)
            grid = [k * step for k in range(int(end / step) + 1)]
            med, lo, hi = band([on_grid(r.sessions[p], "level", grid, x) for p in r.sessions], len(grid))
            xs = [t / 24 for t in grid] if x == "hours" else grid
            draw_band(ax, xs, med, lo, hi, 0, r.name)
            ax.set_xlabel(unit)
            ax.set_ylabel("unlocked levels")
            ax.set_ylim(0.5, 10.5)
            ax.grid(True, alpha=0.3)
            ax.legend(fontsize="small")
        axes[0].set_title("Unlocked levels over the calendar (median, 10-90 %)")
        axes[1].set_title("Unlocked levels over the time played (median, 10-90 %)")
    else:
        first = runs[0]
        fig, axes = plt.subplots(1, 2, figsize=(13, 4.8))
        width = 0.8 / max(len(runs) - 1, 1)
        for ax, played, unit in [(axes[0], False, "calendar hours"), (axes[1], True, "hours of play")]:
            for n, r in enumerate(runs[1:], start=1):
                xs, med, lo, hi = [], [], [], []
                for level in range(2, 11):
                    pairs = paired(first, r, lambda run, p, lv=level: run.unlock(p, lv, played))
                    diffs = [b - a for a, b in pairs if math.isfinite(a) and math.isfinite(b)]
                    if len(diffs) * 2 < len(first.players):
                        continue
                    m, low, high = spread(diffs)
                    xs.append(level + (n - 1 - (len(runs) - 2) / 2) * width)
                    med.append(m)
                    lo.append(max(m - low, 0))
                    hi.append(max(high - m, 0))
                if xs:
                    ax.errorbar(xs, med, yerr=[lo, hi], fmt=MARKERS[n % len(MARKERS)],
                                color=COLOURS[n % len(COLOURS)], capsize=4, label=r.name)
            ax.axhline(0, color=COLOURS[0], linewidth=0.8)
            ax.set_xticks(range(2, 11))
            ax.set_xlabel("level")
            ax.set_ylabel(f"difference from {first.name}, {unit}")
            ax.set_title(f"Time to unlock each level against {first.name}, " +
                         ("in play" if played else "on the calendar") + ",\nplayer by player (median, 10-90 %)")
            ax.grid(True, alpha=0.3)
            ax.legend(fontsize="small")
    fig.suptitle(who)
    fig.tight_layout()
    save(fig, out, "level.png")


def sources_figure(runs, summary, out):
    day_count = max(1, int(math.ceil(summary["days"])))
    fig, axes = plt.subplots(len(runs), 2, figsize=(12, 3.6 * len(runs)), squeeze=False)
    for n, r in enumerate(runs):
        for ax, parts, what in [(axes[n][0], COIN_SOURCES, "Coins"), (axes[n][1], CANDY_SOURCES, "Candy")]:
            earned = r.daily(parts, day_count)
            totals = [sum(earned[c][d] for c, _ in parts) for d in range(day_count)]
            shares = [[100 * earned[c][d] / totals[d] if totals[d] > 0 else 0 for d in range(day_count)]
                      for c, _ in parts]
            ax.stackplot(range(1, day_count + 1), shares, labels=[label for _, label in parts],
                         colors=COLOURS[1:len(parts) + 1], step="mid")
            ax.set_xlim(1, max(day_count, 2))
            ax.set_ylim(0, 100)
            ax.set_xlabel("calendar day")
            ax.set_ylabel("% of the day's earnings")
            ax.set_title(f"{what} earned, by source: {r.name}")
            ax.legend(fontsize="small", loc="lower left")
    fig.tight_layout()
    save(fig, out, "sources.png")


SWEEP_MEASURES = {
    "unlock": ("median calendar hours to unlock level {level}",
               lambda r, level: quantile([r.unlock(p, level) for p in r.players], 0.5)),
    "unlock-played": ("median hours of play to unlock level {level}",
                      lambda r, level: quantile([r.unlock(p, level, True) for p in r.players], 0.5)),
    "level": ("median level at the end, levels", lambda r, _: quantile([r.last(p, "level") for p in r.players], 0.5)),
    "coins": ("median coins held at the end, coins",
              lambda r, _: quantile([r.last(p, "coin") for p in r.players], 0.5)),
    "income": ("median income at the end, coins a minute",
               lambda r, _: quantile([r.last(p, "income") for p in r.players], 0.5)),
    "energy-wait": ("median hours waiting on energy",
                    lambda r, _: quantile([r.last(p, "energy_wait_hours") for p in r.players], 0.5)),
}


def sweep_measures(sweep):
    """The measures a sweep plots: [(key, level)], from its "measures" list."""
    chosen = []
    for name in sweep.get("measures") or ["unlock:3", "level", "coins"]:
        key, _, level = name.partition(":")
        chosen.append((key, int(level) if level else 3))
    return chosen


def sweep_figure(runs, sweep, out, who):
    values = sweep["values"]
    chosen = sweep_measures(sweep)
    fig, axes = plt.subplots(1, len(chosen), figsize=(4.6 * len(chosen), 4.2), squeeze=False)
    rows = []
    for ax, (key, level) in zip(axes[0], chosen):
        label, measure = SWEEP_MEASURES[key]
        label = label.format(level=level)
        ys = [measure(r, level) for r in runs]
        spreads = []
        for r in runs:
            if key.startswith("unlock"):
                _, lo, hi = spread([r.unlock(p, level, key == "unlock-played") for p in r.players])
            else:
                column = {"level": "level", "coins": "coin", "income": "income",
                          "energy-wait": "energy_wait_hours"}[key]
                _, lo, hi = spread([r.last(p, column) for p in r.players])
            spreads.append((lo, hi))
        ax.plot(values, ys, marker="o", color=COLOURS[1])
        ax.fill_between(values, [s[0] for s in spreads], [s[1] for s in spreads], color=COLOURS[1], alpha=0.15,
                        linewidth=0)
        if sweep.get("scale") == "geometric":
            ax.set_xscale("log")
        ax.set_xticks(values)
        ax.set_xticklabels([fmt(v, 4) for v in values])
        ax.minorticks_off()
        if key in ("coins", "income"):
            ax.set_yscale("log")
        ax.set_xlabel(sweep["field"])
        ax.set_ylabel(label)
        ax.set_title(label + "\n(median, 10-90 % of players)", fontsize="medium")
        ax.grid(True, alpha=0.3)
        rows.append((label, [fmt(y) for y in ys]))
    fig.suptitle(who)
    fig.tight_layout()
    save(fig, out, "sweep.png")
    return rows


# --- Against real players ------------------------------------------------------------------------------


class Real:
    """One variant's players as `candyworks-cloud report` wrote them."""

    def __init__(self, name, rows, unlocks, sessions):
        self.name = name
        self.sessions = rows  # {player: [row, ...]} with hours and level, as a run's
        self.unlocks = unlocks
        self.per_day = sessions  # {player: sessions per day}
        self.players = sorted(set(rows) | set(sessions))

    def unlock(self, player, level):
        if level == 1:
            return 0.0
        got = self.unlocks.get(player, {}).get(level)
        return got[0] if got else float("inf")


def read_real(real_dir):
    with open(os.path.join(real_dir, "real.json")) as f:
        summary = json.load(f)
    rows, unlocks, per_day = {}, {}, {}
    with open(os.path.join(real_dir, "real.csv"), newline="") as f:
        for row in csv.DictReader(f):
            rows.setdefault(row["config"], {}).setdefault(int(row["player"]), []).append(row)
    with open(os.path.join(real_dir, "real-unlocks.csv"), newline="") as f:
        for row in csv.DictReader(f):
            unlocks.setdefault(row["config"], {}).setdefault(int(row["player"]), {})[int(row["level"])] = (
                number(row["hours"]), float("nan"))
    with open(os.path.join(real_dir, "real-sessions.csv"), newline="") as f:
        for row in csv.DictReader(f):
            per_day.setdefault(row["config"], {})[int(row["player"])] = number(row["sessions_per_day"])
    variants = [Real(v["name"], rows.get(v["name"], {}), unlocks.get(v["name"], {}), per_day.get(v["name"], {}))
                for v in summary["variants"]]
    return summary, [v for v in variants if v.players]


def simulated_per_day(run, days):
    return [len(run.sessions.get(p, [])) / max(days, 1e-9) for p in run.players]


def pairs_of(runs, variants):
    """(colour index, simulated run or None, real variant or None), matched by name."""
    out, used = [], set()
    for n, r in enumerate(runs):
        match = next((v for v in variants if v.name == r.name), None)
        if match is not None:
            used.add(match.name)
        out.append((n, r, match))
    for v in variants:
        if v.name not in used:
            out.append((len(out), None, v))
    return out


def compare_figure(runs, variants, summary, real_summary, out, who):
    hours = summary["days"] * 24
    pairs = pairs_of(runs, variants)
    fig, axes = plt.subplots(1, 3, figsize=(18, 5.2))
    # Hours to unlock each level: simulated (filled marker) beside real (open marker).
    ax = axes[0]
    slots = 2 * len(pairs)
    width = 0.8 / max(slots, 1)
    k = 0
    for n, r, v in pairs:
        colour = COLOURS[n % len(COLOURS)]
        for side, is_real in [(r, False), (v, True)]:
            if side is None:
                k += 1
                continue
            xs, med, lo, hi = [], [], [], []
            for level in range(2, 11):
                values = [side.unlock(p, level) for p in side.players]
                if sum(math.isfinite(x) for x in values) * 2 < len(values):
                    continue
                m, low, high = spread(values)
                if not math.isfinite(m):
                    continue
                high = min(high, hours)
                xs.append(level + (k - (slots - 1) / 2) * width)
                med.append(m)
                lo.append(max(m - low, 0))
                hi.append(max(high - m, 0))
            if xs:
                ax.errorbar(xs, med, yerr=[lo, hi], fmt=MARKERS[n % len(MARKERS)], color=colour, capsize=3,
                            markerfacecolor="white" if is_real else colour,
                            label=("real: " if is_real else "simulated: ") + side.name)
            k += 1
    ax.set_yscale("log")
    ax.set_xticks(range(2, 11))
    ax.set_xlabel("level")
    ax.set_ylabel("calendar hours since the first session (log scale)")
    ax.set_title("Time to unlock each level (median, 10-90 %)\nreal: the first kept snapshot showing it")
    # Levels over the calendar.
    ax = axes[1]
    real_days = real_summary.get("days", summary["days"])
    end = min(hours, real_days * 24) if variants else hours
    step = max(end / 300.0, 0.05)
    grid = [i * step for i in range(int(end / step) + 1)]
    xs = [t / 24 for t in grid]
    for n, r, v in pairs:
        colour = COLOURS[n % len(COLOURS)]
        for side, style in [(r, "-"), (v, ":")]:
            if side is None or not side.sessions:
                continue
            med, lo, hi = band([on_grid(side.sessions[p], "level", grid) for p in side.sessions], len(grid))
            ax.plot(xs, med, color=colour, linestyle=style, linewidth=1.6,
                    label=("real: " if style == ":" else "simulated: ") + side.name)
            ax.fill_between(xs, lo, hi, facecolor=colour, alpha=0.10, linewidth=0)
    ax.set_xlabel("calendar days since the first session")
    ax.set_ylabel("unlocked levels")
    ax.set_ylim(0.5, 10.5)
    ax.set_title("Unlocked levels over the calendar (median, 10-90 %)")
    # Sessions per day.
    ax = axes[2]
    labels, data, colours = [], [], []
    for n, r, v in pairs:
        if r is not None:
            labels.append("sim\n" + r.name)
            data.append(simulated_per_day(r, summary["days"]))
            colours.append(COLOURS[n % len(COLOURS)])
        if v is not None:
            labels.append("real\n" + v.name)
            data.append([v.per_day[p] for p in v.per_day])
            colours.append(COLOURS[n % len(COLOURS)])
    if data:
        parts = ax.boxplot(data, patch_artist=True, whis=(10, 90), showfliers=False)
        for i, box in enumerate(parts["boxes"]):
            box.set_facecolor(colours[i])
            box.set_alpha(0.35 if labels[i].startswith("real") else 0.7)
        ax.set_xticks(range(1, len(labels) + 1))
        ax.set_xticklabels(labels, fontsize="small")
    ax.set_ylabel("sessions a day, per player")
    ax.set_title("Sessions a day (box: quartiles, whiskers 10-90 %)\nreal: saves over 30 min apart, a lower bound")
    for a in axes:
        a.grid(True, which="major", alpha=0.3)
    for a in axes[:2]:
        a.legend(fontsize="x-small")
    experiment = real_summary.get("experiment") or "no experiment"
    fig.suptitle(f"{who}; real: {sum(len(v.players) for v in variants)} players, version "
                 f'{real_summary.get("tuningVersion", 0)} ({experiment}), {real_days:.3g} days')
    fig.tight_layout()
    save(fig, out, "compare.png")


def compare_lines(runs, variants, summary):
    pairs = pairs_of(runs, variants)
    header = ["measure"]
    for _, r, v in pairs:
        header += (["simulated: " + r.name] if r is not None else []) + (["real: " + v.name] if v else [])

    def row(label, simulated, real):
        cells = []
        for _, r, v in pairs:
            cells += ([simulated(r)] if r is not None else []) + ([real(v)] if v is not None else [])
        return label, cells

    rows = [row(f"hours to level {level}", lambda r, lv=level: cell([r.unlock(p, lv) for p in r.players]),
                lambda v, lv=level: cell([v.unlock(p, lv) for p in v.players])) for level in range(2, 11)]
    rows.append(row("sessions a day", lambda r: cell(simulated_per_day(r, summary["days"])),
                    lambda v: cell(list(v.per_day.values()))))
    rows.append(row("players", lambda r: str(len(r.players)), lambda v: str(len(v.players))))
    return table(header, rows)


def main(out, real_dir=None):
    with open(os.path.join(out, "summary.json")) as f:
        summary = json.load(f)
    players = summary["players"]
    runs = [Run(out, entry, players) for entry in summary["runs"]]
    hours = summary["days"] * 24
    step = max(hours / 400.0, 0.05)
    grid = [k * step for k in range(int(hours / step) + 1)]
    days = [t / 24 for t in grid]
    who = f'{players} players, {summary["days"]:g} days, candy games {summary["candyGames"]}'
    sweep = summary.get("sweep")

    coins_figure(runs, grid, days, out, who)
    unlocks_figure(runs, hours, out, who)
    level_figure(runs, summary, out, who)
    sources_figure(runs, summary, out)
    sweep_rows = sweep_figure(runs, sweep, out, who) if sweep else None
    real_summary, variants = read_real(real_dir) if real_dir else (None, [])
    if real_dir:
        compare_figure(runs, variants, summary, real_summary, out, who)

    rate = summary.get("frameRate", 0)
    if rate:
        stepping = (f'Frames of up to {summary["frameSeconds"]:g} s, each cut short where one of the game\'s '
                    f'countdowns runs out, so that it does so on the frame it would at {rate} frames a second '
                    f'(unlock medians within 1 % of stepping every 1/{rate} s, 0.8 % at the most when measured: '
                    f'docs/balance.md).')
    else:
        stepping = (f'Every frame {summary["frameSeconds"]:g} s long: a countdown acts in the first frame that '
                    f'takes it below zero, so at long steps things happen later than in the game.')
    lines = ["# Candyworks balance report", "", who + ". " + stepping, ""]
    lines += findings(runs, summary)
    names = [r.name for r in runs]
    if sweep:
        lines += [f'## Sweep of {sweep["field"]}', "",
                  f'One configuration per value ({sweep["scale"]}), each with the same seeds.', ""]
        lines += table([sweep["field"]] + [fmt(v, 4) for v in sweep["values"]], sweep_rows)
        lines += ["", "![Sweep](sweep.png)", ""]
    if len(runs) > 1:
        lines += [f"## Differences from {runs[0].name}", "",
                  "Each player against the player of the same seed in the first configuration: median "
                  "(10th to 90th percentile) of the players' differences, in the unit the row names; a "
                  "player who never got there in either is left out.", ""]
        lines += table(["measure"] + names[1:], differences(runs))
        lines.append("")
    lines += ["## The numbers", "",
              "Median (10th to 90th percentile) over the players, in the unit the row names; \"never\": "
              "not within the span.", ""]
    lines += table(["measure"] + names, numbers(runs, players))
    lines.append("")
    for image, title in [("coins.png", "Coins and income"), ("unlocks.png", "Time to unlock each level"),
                         ("level.png", "Levels" if len(runs) == 1 else f"Unlock times against {runs[0].name}"),
                         ("sources.png", "Where coins and candy come from")]:
        lines += [f"## {title}", "", f"![{title}]({image})", ""]
    if real_dir:
        lines += ["## Against real players", "",
                  f'From `candyworks-cloud report` ({real_dir}): version {real_summary.get("tuningVersion", 0)}, '
                  f'{real_summary.get("experiment") or "no experiment"}, {real_summary.get("days", 0):.3g} days. '
                  "Median (10th to 90th percentile) over the players; a real unlock is the first kept snapshot "
                  "that shows it (within the snapshot interval, an hour by default), real sessions are the "
                  "saves over 30 minutes apart (a lower bound).", ""]
        lines += compare_lines(runs, variants, summary)
        lines += ["", "![Simulated and real](compare.png)", ""]
    problems = [p for r in summary["runs"] for p in r["problems"]]
    if problems:
        lines += ["## Players that stopped early", ""] + [f'- seed {p["seed"]}: {p["problem"]}' for p in problems]

    def write_report(temp):
        with open(temp, "w") as f:
            f.write("\n".join(lines) + "\n")

    replace_atomically(os.path.join(out, "report.md"), write_report)
    print(f"balance report: {os.path.join(out, 'report.md')}")


if __name__ == "__main__":
    if len(sys.argv) == 2:
        main(sys.argv[1])
    elif len(sys.argv) == 4 and sys.argv[2] == "--compare-with":
        main(sys.argv[1], sys.argv[3])
    else:
        sys.exit("usage: balance_report.py OUT_DIR [--compare-with REAL_DIR]")
