/*
 * Holds the two lending-market descriptions as raw YAML literals, read and validated through
 * builtin_description. Both set a singleton key equal to their slug, while the name key is spelled
 * differently from the slug. Every protocol metric has type Timeseries and takes one Token
 * parameter marked optional_name. The agent metrics carry no type key. Per-token agent metrics
 * take the same optional-name Token. Aggregates such as total_debt, net_position and total_fees
 * take no parameter. Being extern gives these const variables external linkage, so the header's
 * declarations refer to them.
 */
#include "fields/protocols/builtin_description_texts.h"

namespace vorelm {

// Each market is registered once, under its singleton name.
extern const std::string_view kAaveV3Description = R"yaml(# An Aave V3 lending market: per-token market figures, the agent's debt and collateral.
name: AAVEV3
singleton: aave_v3
components:
  - Whitelist<Token>
protocol_metrics:
  - symbol: variable_borrow_rate_apr
    name: Borrow APR
    doc: Annual variable borrow rate of the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: supply_rate_apr
    name: Supply APR
    doc: Annual supply rate of the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: utilisation_ratio
    name: Utilisation Ratio
    doc: Share of the supplied amount of the given token that is borrowed.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_cash
    name: Total Cash
    doc: Amount of the given token available to borrow.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_variable_borrow
    name: Total Borrow
    doc: Total variable-rate debt in the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_debt_isolation_mode
    name: Total Isolation Mode Debt
    doc: Debt taken against the given token used as isolated collateral.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_reserves
    name: Total Reserves
    doc: Reserves the market holds in the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: borrowed
    name: Borrow Amounts
    doc: Amount of the given token borrowed from the market during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: repaid
    name: Repaid Amounts
    doc: Amount of the given token repaid to the market during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: deposited
    name: Minted Amounts
    doc: Amount of the given token deposited into the market during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: redeemed
    name: Redeemed Amounts
    doc: Amount of the given token withdrawn from the market during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: seized
    name: Seized Amounts
    doc: Amount of the given token seized by liquidations during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
agent_metrics:
  - symbol: current_variable_debt
    name: Current Debt
    doc: Variable-rate debt of the agent in the given token.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: current_collateral
    name: Current Collateral
    doc: Collateral of the agent in the given token.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: cumulated_collateral_interests
    name: Cumulated Collateral Interests
    doc: Interest earned on the agent's collateral in the given token.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: cumulated_variable_debt_interests
    name: Cumulated Debt Interests
    doc: Interest accrued on the agent's variable-rate debt in the given token.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: health_factor
    name: Health Factor
    doc: Ratio of the agent's liquidation-weighted collateral to its debt.
  - symbol: liquidation_threshold
    name: Liquidation Threshold
    doc: Collateral-weighted threshold beyond which the agent's positions can be liquidated.
  - symbol: total_debt
    name: Total Debt
    doc: All the agent's debt in units of the user numéraire.
  - symbol: total_collateral
    name: Total Collateral
    doc: All the agent's collateral in units of the user numéraire.
  - symbol: total_cumulated_collateral_interests
    name: Total Cumulated Collateral Interests
    doc: Interest earned on all the agent's collateral, in units of the user numéraire.
  - symbol: total_cumulated_debt_interests
    name: Total Cumulated Debt Interests
    doc: Interest accrued on all the agent's debt, in units of the user numéraire.
  - symbol: net_position
    name: Position value
    doc: Collateral minus debt of the agent in units of the user numéraire.
  - symbol: total_fees
    name: Total Fees
    doc: Net interest the agent earned and paid in the market, in units of the user numéraire.
)yaml";

// The symbols here differ from the other lending text where the models differ. This text has
// borrow_rate_apr, total_borrow and total_supply in place of variable_borrow_rate_apr,
// total_variable_borrow and total_debt_isolation_mode. Among agent metrics, current_debt,
// cumulated_debt_interests and debt_collateral_ratio take the place of current_variable_debt,
// cumulated_variable_debt_interests and health_factor. Metrics shared by both texts are written
// out separately in each literal, so editing one leaves the other unchanged.
extern const std::string_view kCompoundV2Description = R"yaml(# A Compound V2 lending market: per-token market figures, the agent's debt and collateral.
name: CompoundV2
singleton: compound_v2
components:
  - Whitelist<Token>
protocol_metrics:
  - symbol: borrow_rate_apr
    name: Borrow APR
    doc: Annual borrow rate of the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: supply_rate_apr
    name: Supply APR
    doc: Annual supply rate of the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: utilisation_ratio
    name: Utilisation Ratio
    doc: Share of the supplied amount of the given token that is borrowed.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_cash
    name: Total Cash
    doc: Amount of the given token available to borrow.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_borrow
    name: Total Borrow
    doc: Total debt in the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_reserves
    name: Total Reserves
    doc: Reserves the market holds in the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_supply
    name: Total Supply
    doc: Total amount of the given token supplied to the market.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: borrowed
    name: Borrow Amounts
    doc: Amount of the given token borrowed from the market during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: repaid
    name: Repaid Amounts
    doc: Amount of the given token repaid to the market during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: deposited
    name: Minted Amounts
    doc: Amount of the given token deposited into the market during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: redeemed
    name: Redeemed Amounts
    doc: Amount of the given token withdrawn from the market during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: seized
    name: Seized Amounts
    doc: Amount of the given token seized by liquidations during the last step.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
agent_metrics:
  - symbol: current_debt
    name: Current Debt
    doc: Debt of the agent in the given token.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: current_collateral
    name: Current Collateral
    doc: Collateral of the agent in the given token.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: cumulated_collateral_interests
    name: Cumulated Collateral Interests
    doc: Interest earned on the agent's collateral in the given token.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: cumulated_debt_interests
    name: Cumulated Debt Interests
    doc: Interest accrued on the agent's debt in the given token.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: debt_collateral_ratio
    name: Debt Collateral Ratio
    doc: Ratio of the agent's debt to its collateral.
  - symbol: liquidation_threshold
    name: Liquidation Threshold
    doc: Collateral-weighted threshold beyond which the agent's positions can be liquidated.
  - symbol: total_debt
    name: Total Debt
    doc: All the agent's debt in units of the user numéraire.
  - symbol: total_collateral
    name: Total Collateral
    doc: All the agent's collateral in units of the user numéraire.
  - symbol: total_cumulated_collateral_interests
    name: Total Cumulated Collateral Interests
    doc: Interest earned on all the agent's collateral, in units of the user numéraire.
  - symbol: total_cumulated_debt_interests
    name: Total Cumulated Debt Interests
    doc: Interest accrued on all the agent's debt, in units of the user numéraire.
  - symbol: net_position
    name: Position value
    doc: Collateral minus debt of the agent in units of the user numéraire.
  - symbol: total_fees
    name: Total Fees
    doc: Net interest the agent earned and paid in the market, in units of the user numéraire.
)yaml";

}  // namespace vorelm
