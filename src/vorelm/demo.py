"""The demonstration: a small synthetic simulation recorded step by step, its metrics
evaluated weekly, its history replayed into a chart."""

from __future__ import annotations

import dataclasses
import datetime
import decimal
from pathlib import Path
from typing import Any, Sequence, TextIO

import numpy as np
import numpy.typing as npt

import vorelm
from vorelm.data_files import InputError, output_problem, save_data
from vorelm.plot import PlotUnavailable, UnsupportedChartFormat, draw_chart

UTC = datetime.timezone.utc

@dataclasses.dataclass(frozen=True)
class DemoSimulation:
    sealed: vorelm.SealedParameters
    start: datetime.datetime
    data: dict[str, Any]


DEMO_START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
DEMO_DAYS = 56
DEMO_SEED = 4

# The metrics and conditions the demonstration evaluates: (column label, text, is a condition).
DEMO_METRICS: list[tuple[str, str, bool]] = [
    ("spot", "@pool.dex_spot", False),
    ("mean 7d", "mean of @pool.dex_spot between t=t-days(7) and t", False),
    ("vol 7d", "volatility of @pool.dex_spot between t=t-days(7) and t", False),
    ("vs mean %", "pct_change(@pool.dex_spot, mean of @pool.dex_spot between t=t-days(7) and t)", False),
    ("alice value", 'alice.all.wallet_holdings:{"ETH"} * @pool.dex_spot + alice.all.wallet_holdings:{"USDC"}', False),
    ("bob HF", "bob.aave_v3.health_factor", False),
    (
        "alert",
        "@pool.dex_spot < mean of @pool.dex_spot between t=t-days(7) and t"
        " AND bob.aave_v3.health_factor < 1.6",
        True,
    ),
]


def _series(times: npt.NDArray[np.uint32], values: npt.NDArray[np.float64], decimals: int) -> Any:
    scaled = np.rint(values * 10.0**decimals).astype(np.int64)
    return (times, scaled, decimals)


def build_demo() -> DemoSimulation:
    """Parameters of a small simulation and hourly synthetic data for it (deterministic)."""
    parameters = vorelm.Parameters(DEMO_START)
    parameters.add_common(["ETH", "USDC", "WBTC"])
    parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    parameters.add_aave_v3_protocol([("USDC", None), ("ETH", None)])
    parameters.add_agents(["alice", "bob"])
    parameters.add_agent_variables("bob", ["target_health"])
    parameters.add_custom_function("function pct_change(x, base) { return (x - base) / base * 100 }")
    sealed = parameters.seal()

    rng = np.random.default_rng(DEMO_SEED)
    hours = DEMO_DAYS * 24 + 1
    start = int(DEMO_START.timestamp())
    times = (start + 3600 * np.arange(hours)).astype(np.uint32)
    # ETH/USDC: a geometric random walk with a dip in the fifth week.
    shocks = rng.normal(0.0, 0.003, hours)
    shocks[28 * 24 : 33 * 24] -= 0.0015
    spot = 3000.0 * np.exp(np.cumsum(shocks))
    # Alice rebalances once a day towards half ETH, half USDC.
    alice_eth = np.repeat(np.linspace(4.0, 6.0, DEMO_DAYS + 1), 24)[:hours]
    alice_usdc = 15_000.0 + 500.0 * np.sin(np.arange(hours) / 50.0)
    # Bob borrows USDC against ETH collateral: his health factor follows the spot.
    bob_health = 1.85 * spot / spot[0]

    data = {
        "pool.dex_spot": _series(times, spot, 6),
        'alice.all.wallet_holdings:{token="ETH"}': _series(times, alice_eth, 18),
        'alice.all.wallet_holdings:{token="USDC"}': _series(times, alice_usdc, 6),
        "bob.aave_v3.health_factor": _series(times, bob_health, 4),
        "bob.variables.target_health": 2,
    }
    return DemoSimulation(sealed, DEMO_START, data)


def _format_value(value: decimal.Decimal | bool | None) -> str:
    if value is None:
        return "None"
    if isinstance(value, bool):
        return "yes" if value else "no"
    return f"{value.quantize(decimal.Decimal('0.01'), rounding=decimal.ROUND_HALF_EVEN):,}"


def render_table(header: Sequence[str], rows: Sequence[Sequence[str]]) -> str:
    widths = [max(len(row[i]) for row in [header, *rows]) for i in range(len(header))]

    def line(cells: Sequence[str]) -> str:
        first = cells[0].ljust(widths[0])
        rest = [cell.rjust(width) for cell, width in zip(cells[1:], widths[1:])]
        return "  ".join([first, *rest]).rstrip()

    rule = "  ".join("-" * width for width in widths)
    return "\n".join([line(header), rule, *(line(row) for row in rows)])


def run_demo(out: TextIO, export: Path | None = None, chart: Path | None = None) -> int:
    demo = build_demo()
    compiled: list[tuple[str, vorelm.Expression | vorelm.Condition]] = []
    needed: dict[str, bool] = {}
    for label, text, is_condition in DEMO_METRICS:
        item = (
            vorelm.Condition(text, demo.sealed) if is_condition else vorelm.Expression(text, demo.sealed)
        )
        compiled.append((label, item))
        needed.update(item.expected_data(demo.sealed))

    out.write(f"Synthetic simulation from {demo.start:%Y-%m-%d}: UniswapV2 pool ETH/USDC, "
              "Aave V3 (USDC, ETH), agents alice and bob\n\n")
    for label, text, _ in DEMO_METRICS:
        out.write(f"  {label:<12} {text}\n")
    out.write(f"\nfields read: {', '.join(sorted(needed))}\n\n")

    # The run as a simulation records it: each hour one point per field is appended to its
    # Series, and every seventh day the metrics are evaluated over what has been recorded.
    recording = {key: vorelm.Series(entry[2]) for key, entry in demo.data.items() if isinstance(entry, tuple)}
    inputs = {**demo.data, **recording}
    rows: list[list[str]] = []
    for hour in range(DEMO_DAYS * 24 + 1):
        for key, series in recording.items():
            times, values, _ = demo.data[key]
            series.append(int(times[hour]), int(values[hour]))
        if hour == 0 or hour % (7 * 24) != 0:
            continue
        now = demo.start + datetime.timedelta(hours=hour)
        cells = [f"{now:%Y-%m-%d}"]
        for _, item in compiled:
            cells.append(_format_value(item.eval(demo.sealed, inputs, None, now)))
        rows.append(cells)
    out.write(render_table(["date", *(label for label, _, _ in DEMO_METRICS)], rows) + "\n")

    if chart is not None:
        # After the run, its whole history replayed hour by hour, each hour as of itself.
        hours = [demo.start + datetime.timedelta(hours=h) for h in range(DEMO_DAYS * 24 + 1)]
        (_, spot_text, _), (alert_label, alert_text, _) = DEMO_METRICS[0], DEMO_METRICS[-1]
        spot = vorelm.Expression(spot_text, demo.sealed).replay(demo.sealed, inputs, None, hours, output="float")
        alert = vorelm.Condition(alert_text, demo.sealed).replay(demo.sealed, inputs, None, hours)
        try:
            draw_chart(chart, hours, spot, "spot (USDC per ETH)", alert, f"{alert_label} holds",
                       f"{spot_text} replayed hour by hour; shaded where {alert_label} holds: {alert_text}")
            out.write(f"\nwrote a chart of the spot price, shaded where the alert holds, to {chart}\n")
        except (PlotUnavailable, UnsupportedChartFormat) as exc:
            out.write(f"\nno chart: {exc}\n")
        except OSError as exc:
            raise InputError(output_problem(chart, "--chart", exc)) from None

    if export is not None:
        try:
            export.mkdir(parents=True, exist_ok=True)
            (export / "demo_params.json").write_text(demo.sealed.to_json() + "\n", encoding="utf-8")
            save_data(export / "demo_data.npz", demo.data)
        except OSError as exc:
            raise InputError(f"--export {export}: cannot write: {exc.strerror or exc}; choose another folder") from None
        out.write(f"\nwrote {export / 'demo_params.json'} and {export / 'demo_data.npz'}\n")
    return 0
