#!/usr/bin/env bash
# The table of the roads with goals, read from the benches' printed lines (run.sh's log, or any
# file of them): road, figure, goal, and whether the figure meets it.
set -euo pipefail
awk '
  function row(name, value, op, goal, unit) { names[++n] = name; values[n] = value; ops[n] = op; goals[n] = goal; units[n] = unit }
  function after(word,   i) { for (i = 1; i < NF; i++) if ($i == word) return $(i + 1) + 0; return "" }
  /^== / { bench = $2 }
  /^helper request \(probe \+ request\)/ { helper = after("ratio") }
  /^median latency: relay/ { relay = after("ratio") }
  /HTTP service, pieces the bridge reads/ { fetch = $(NF - 4) + 0 }
  /^upload of a [0-9]+ MiB file/ { upload_size = $4 }
  /peak growth of the web processes:/ { upload[upload_size] = $7 + 0 }
  /^start-up to load event:/ { startup = after("ratio") }
  /^resident memory after load:/ { memory = after("ratio") }
  bench == "look_bench" && /: window [0-9]+x[0-9]+/ { window = $1; sub(/:$/, "", window) }
  /look \/ floor:/ { if (!(window in look)) order[++windows] = window; look[window] = $4 + 0; shot[window] = $(NF - 4) + 0 }
  END {
    row("helper request vs raw round trip", helper, "<=", 2.3, "x")
    row("relay command vs helper transport alone", relay, "<=", 1.3, "x")
    row("HTTP body into the page", fetch, ">=", 200, " MiB/s")
    row("upload 512 MiB: web processes peak growth", upload["512"], "<=", 64, " MiB")
    row("upload 2048 MiB: web processes peak growth", upload["2048"], "<=", 64, " MiB")
    row("start-up time vs bare web view", startup, "<=", "1.10", "x")
    row("start-up memory vs bare web view", memory, "<=", "1.05", "x")
    if (!windows) row("look vs floor", "", "<=", 1.5, "x")
    for (i = 1; i <= windows; i++) {
      row("look vs floor, " order[i], look[order[i]], "<=", 1.5, "x")
      row("screenshot vs floor, " order[i], shot[order[i]], "<=", 1.5, "x")
    }
    printf "%-46s %12s %12s  %s\n", "road", "figure", "goal", "result"
    for (i = 1; i <= n; i++) {
      if (values[i] == "") { figure = "missing"; result = "MISSING" }
      else {
        figure = sprintf(units[i] == "x" ? "%.2f" : "%.1f", values[i]) units[i]
        result = (ops[i] == "<=" ? values[i] <= goals[i] + 0 : values[i] >= goals[i] + 0) ? "pass" : "FAIL"
      }
      printf "%-46s %12s %12s  %s\n", names[i], figure, ops[i] " " goals[i] units[i], result
    }
  }
' "${1:--}"
