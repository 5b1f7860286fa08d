#!/usr/bin/env python3
"""Draws the report of a candyworks-balance run.

    python3 balance_report.py OUT_DIR

reads OUT_DIR/summary.json and the CSVs it names, and writes into OUT_DIR:
  coins.png    coins held and income per minute over time (log scale): median and 10-90 % band
  unlocks.png  hours until each level is unlocked: median and 10-90 % band over the players
  sources.png  where the coins and the candy came from (passive, offline, sales, boosters, chests, ads)
  level.png    unlocked levels over time
  report.md    the figures with a table of the numbers behind them
Every configuration of the run is drawn side by side in each figure. Every file is written to a
temporary name first and renamed, so a failed run leaves the previous report whole.
"""

import csv
import json
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLOURS = ["#d9480f", "#1864ab", "#2b8a3e", "#862e9c", "#e67700", "#0b7285"]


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


def read_sessions(path):
    players = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            players.setdefault(int(row["player"]), []).append(row)
    return players


def quantile(values, q):
    values = sorted(values)
    if not values:
        return float("nan")
    at = q * (len(values) - 1)
    below = int(math.floor(at))
    above = min(below + 1, len(values) - 1)
    low, high = values[below], values[above]
    if math.isinf(low) or math.isinf(high):
        return low if at - below < 0.5 else high
    return low + (high - low) * (at - below)


def on_grid(players, column, grid):
    """Per grid moment, every player's value at their last session end before it."""
    columns = []
    for rows in players.values():
        series = [(float(r["hours"]), float(r[column]) if r[column] else float("nan")) for r in rows]
        values, i, last = [], 0, float("nan")
        for t in grid:
            while i < len(series) and series[i][0] <= t:
                last = series[i][1]
                i += 1
            values.append(last)
        columns.append(values)
    return columns


def band(columns, grid_len):
    med, lo, hi = [], [], []
    for k in range(grid_len):
        vals = [c[k] for c in columns if not math.isnan(c[k])]
        med.append(quantile(vals, 0.5))
        lo.append(quantile(vals, 0.1))
        hi.append(quantile(vals, 0.9))
    return med, lo, hi


def positive(values):
    return [v if v > 0 else float("nan") for v in values]


def main(out):
    with open(os.path.join(out, "summary.json")) as f:
        summary = json.load(f)
    runs = summary["runs"]
    hours = summary["days"] * 24
    step = max(hours / 400.0, 0.05)
    grid = [k * step for k in range(int(hours / step) + 1)]
    days = [t / 24 for t in grid]
    sessions = {r["name"]: read_sessions(os.path.join(out, r["file"] + ".csv")) for r in runs}
    who = f'{summary["players"]} players, {summary["days"]:g} days, candy games {summary["candyGames"]}'

    # Coins and income over time.
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
    for n, r in enumerate(runs):
        colour = COLOURS[n % len(COLOURS)]
        for ax, column in zip(axes, ["coin", "income"]):
            med, lo, hi = band(on_grid(sessions[r["name"]], column, grid), len(grid))
            ax.plot(days, positive(med), color=colour, label=r["name"])
            ax.fill_between(days, positive(lo), positive(hi), color=colour, alpha=0.18, linewidth=0)
    axes[0].set_title("Coins held (median, 10-90 % band)")
    axes[1].set_title("Income, coins per minute")
    for ax in axes:
        ax.set_yscale("log")
        ax.set_xlabel("days since the first session")
        ax.grid(True, which="major", alpha=0.3)
        ax.legend()
    fig.suptitle(who)
    fig.tight_layout()
    save(fig, out, "coins.png")

    # Levels over time.
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for n, r in enumerate(runs):
        colour = COLOURS[n % len(COLOURS)]
        med, lo, hi = band(on_grid(sessions[r["name"]], "level", grid), len(grid))
        ax.plot(days, med, color=colour, label=r["name"])
        ax.fill_between(days, lo, hi, color=colour, alpha=0.18, linewidth=0)
    ax.set_title("Unlocked levels (median, 10-90 % band)")
    ax.set_xlabel("days since the first session")
    ax.set_ylim(0.5, 10.5)
    ax.grid(True, alpha=0.3)
    ax.legend()
    fig.tight_layout()
    save(fig, out, "level.png")

    # Time to unlock each level.
    fig, ax = plt.subplots(figsize=(8, 4.5))
    width = 0.8 / max(len(runs), 1)
    for n, r in enumerate(runs):
        colour = COLOURS[n % len(COLOURS)]
        xs, med, lo, hi = [], [], [], []
        for u in r["unlocks"]:
            if u["medianHours"] is None or u["reached"] * 2 < summary["players"]:
                continue  # fewer than half got there: no median within the span
            x = u["level"] + (n - (len(runs) - 1) / 2) * width
            m = u["medianHours"]
            low = u["p10Hours"] if u["p10Hours"] is not None else m
            high = u["p90Hours"] if u["p90Hours"] is not None else hours
            xs.append(x)
            med.append(m)
            lo.append(max(m - low, 0))
            hi.append(max(min(high, hours) - m, 0))
        if xs:
            ax.errorbar(xs, med, yerr=[lo, hi], fmt="o", color=colour, capsize=4, label=r["name"])
    ax.set_yscale("log")
    ax.set_xticks(range(2, 11))
    ax.set_xlabel("level")
    ax.set_ylabel("hours since the first session")
    ax.set_title("Time to unlock each level (median, 10-90 % over the players)")
    ax.grid(True, which="major", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    save(fig, out, "unlocks.png")

    # Where coins and candy came from, day by day: each day's earnings over all players, split by
    # source. (Over the whole span the last days would drown the rest: income grows a thousandfold
    # a level.)
    coin_parts = [("passive_coins", "passive income"), ("offline_coins", "offline catch-up"),
                  ("sale_coins", "sales"), ("booster_coins", "booster sales"), ("ad_coins", "ads (10x offline)")]
    candy_parts = [("game_candy", "candy games"), ("chest_candy", "chests"), ("ad_candy", "ads (10x chest)")]
    day_count = max(1, int(math.ceil(summary["days"])))
    fig, axes = plt.subplots(len(runs), 2, figsize=(12, 3.6 * len(runs)), squeeze=False)
    for n, r in enumerate(runs):
        for ax, parts, what in [(axes[n][0], coin_parts, "Coins"), (axes[n][1], candy_parts, "Candy")]:
            earned = {column: [0.0] * day_count for column, _ in parts}
            for rows in sessions[r["name"]].values():
                before = {column: 0.0 for column, _ in parts}
                for row in rows:
                    day = min(int(float(row["hours"]) // 24), day_count - 1)
                    for column, _ in parts:
                        now = float(row[column])
                        earned[column][day] += now - before[column]
                        before[column] = now
            totals = [sum(earned[c][d] for c, _ in parts) for d in range(day_count)]
            shares = [[100 * earned[c][d] / totals[d] if totals[d] > 0 else 0 for d in range(day_count)]
                      for c, _ in parts]
            ax.stackplot(range(1, day_count + 1), shares, labels=[label for _, label in parts],
                         colors=COLOURS[:len(parts)], step="mid")
            ax.set_xlim(1, max(day_count, 2))
            ax.set_ylim(0, 100)
            ax.set_xlabel("day")
            ax.set_ylabel("% of the day's earnings")
            ax.set_title(f'{what} earned, by source: {r["name"]}')
            ax.legend(fontsize="small", loc="lower left")
    fig.tight_layout()
    save(fig, out, "sources.png")

    # The report page.
    names = [r["name"] for r in runs]
    lines = ["# Candyworks balance report", "", who + ".", ""]
    lines.append("| | " + " | ".join(names) + " |")
    lines.append("|---|" + "---|" * len(runs))

    def fmt(h):
        if h is None or math.isinf(h):
            return "-"
        return f"{h:.1f} h" if h < 48 else f"{h / 24:.1f} d"

    for level in range(2, 11):
        cells = []
        for r in runs:
            u = next(u for u in r["unlocks"] if u["level"] == level)
            cells.append(f'{fmt(u["medianHours"])} ({fmt(u["p10Hours"])} - {fmt(u["p90Hours"])}), '
                         f'{u["reached"]}/{summary["players"]}')
        lines.append(f"| level {level} unlocked | " + " | ".join(cells) + " |")
    for key, label in [("level", "level at the end"), ("coin", "coins at the end"),
                       ("income", "income at the end, per minute"), ("gamesPlayed", "candy games"),
                       ("playedHours", "hours played")]:
        lines.append(f"| {label} (median) | " + " | ".join(f'{r["final"][key]:.4g}' for r in runs) + " |")
    lines.append("| simulated player-days per second | " +
                 " | ".join(f'{r["playerDaysPerSecond"]:.0f}' for r in runs) + " |")
    lines += ["", "Unlock times: median (10th - 90th percentile), players who got there.", ""]
    for image, title in [("coins.png", "Coins and income"), ("unlocks.png", "Time to unlock each level"),
                         ("level.png", "Levels over time"), ("sources.png", "Where coins and candy come from")]:
        lines += [f"## {title}", "", f"![{title}]({image})", ""]
    problems = [p for r in runs for p in r["problems"]]
    if problems:
        lines += ["## Players that stopped early", ""] + [f'- seed {p["seed"]}: {p["problem"]}' for p in problems]

    def write_report(temp):
        with open(temp, "w") as f:
            f.write("\n".join(lines) + "\n")

    replace_atomically(os.path.join(out, "report.md"), write_report)
    print(f"balance report: {os.path.join(out, 'report.md')}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: balance_report.py OUT_DIR")
    main(sys.argv[1])
