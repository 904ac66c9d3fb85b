/*
 * Defines two YAML texts as string constants with external linkage, one for the UniswapV2 protocol
 * and one for UniswapV3. Each text gives the protocol's name, its components (a token whitelist),
 * and two metric lists: protocol_metrics, which carry a type of Timeseries, and agent_metrics,
 * which carry no type field. Each metric has a symbol, a display name, a doc line and, for some, a
 * list of parameters with a name, a type and sometimes optional_name. The texts are raw string
 * literals, so quotes, colons and the leading comment line reach the reader exactly as written.
 * Nothing in this file parses them.
 */
#include "fields/protocols/builtin_description_texts.h"

namespace vorelm {

// Amounts are in the user's numéraire unless a token is named.
extern const std::string_view kUniswapV2Description = R"yaml(# A constant-product pool of two tokens.
name: UniswapV2
components:
  - Whitelist<Token>
protocol_metrics:
  - symbol: dex_spot
    name: DEX Spot
    doc: Price of token0 in units of token1.
    type: Timeseries
  - symbol: liquidity
    name: Liquidity
    doc: Liquidity currently provided to the pool.
    type: Timeseries
  - symbol: total_volume_numeraire
    name: Total Volume
    doc: Cumulated traded volume in units of the user numéraire.
    type: Timeseries
  - symbol: total_volume
    name: Total Token Volume
    doc: Cumulated traded volume of the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_holdings
    name: Total Token Holdings
    doc: Amount of the given token held by the pool.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_fees
    name: Total Token Fees
    doc: Cumulated swap fees, in the given token or in the user numéraire when none is given.
    type: Timeseries
    parameters:
      - {name: token, type: Option<Token>, optional_name: true}
  - symbol: total_value_locked
    name: Total Value Locked
    doc: Total value locked in the pool in units of the user numéraire.
    type: Timeseries
agent_metrics:
  - symbol: liquidity
    name: User Liquidity
    doc: Liquidity the agent provides to the pool.
  - symbol: token_amount
    name: User Token Amount
    doc: Amount of the given token the agent owns through its pool share.
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: net_position
    name: User Position Value
    doc: Value of the agent's pool share in units of the user numéraire.
  - symbol: total_fees
    name: User total fees
    doc: Fees earned by the agent, in the given token or in the user numéraire when none is given.
    parameters:
      - {name: token, type: Option<Token>, optional_name: true}
  - symbol: abs_impermanent_loss
    name: User Absolute Impermanent Loss
    doc: Value lost by providing liquidity compared with holding the deposited tokens.
  - symbol: perc_impermanent_loss
    name: User Relative Impermanent Loss
    doc: Impermanent loss as a fraction of the value of holding the deposited tokens.
  - symbol: static_ptf_value
    name: User Static Portfolio Value
    doc: Current value of the tokens the agent deposited had it simply held them.
  - symbol: permanent_loss
    name: User Permanent/Realized Loss
    doc: Loss the agent realised when withdrawing liquidity.
  - symbol: loss_versus_rebalancing
    name: User Loss Versus Rebalancing
    doc: Loss of the position against a portfolio rebalanced at market prices.
  - symbol: total_fees_relative_to_lvr
    name: User Total Fees To LVR
    doc: Fees earned by the agent divided by its loss versus rebalancing.
)yaml";

// Compared with the V2 text, this adds a current_tick protocol metric, and its liquidity metric is
// the liquidity at the current tick. Most agent metrics here take a position parameter of type
// Option<String>, so they cover one named position or all positions. lower_bound_price and
// upper_bound_price instead take a required String, so they always name one position. Where a
// metric has both parameters, token comes before position: token_amount, fees_not_collected and
// fees_collected list token first. The agent total_fees here takes only a position, with no token
// parameter as in V2.
extern const std::string_view kUniswapV3Description = R"yaml(# A concentrated-liquidity pool; agent metrics may name one position.
name: UniswapV3
components:
  - Whitelist<Token>
protocol_metrics:
  - symbol: dex_spot
    name: DEX Spot
    doc: Price of token0 in units of token1.
    type: Timeseries
  - symbol: liquidity
    name: Current Tick Liquidity
    doc: Liquidity active at the current tick.
    type: Timeseries
  - symbol: total_volume_numeraire
    name: Total Volume
    doc: Cumulated traded volume in units of the user numéraire.
    type: Timeseries
  - symbol: total_volume
    name: Total Token Volume
    doc: Cumulated traded volume of the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_holdings
    name: Total Token Holdings
    doc: Amount of the given token held by the pool.
    type: Timeseries
    parameters:
      - {name: token, type: Token, optional_name: true}
  - symbol: total_fees
    name: Total Token Fees
    doc: Cumulated swap fees, in the given token or in the user numéraire when none is given.
    type: Timeseries
    parameters:
      - {name: token, type: Option<Token>, optional_name: true}
  - symbol: total_value_locked
    name: Total Value Locked
    doc: Total value locked in the pool in units of the user numéraire.
    type: Timeseries
  - symbol: current_tick
    name: Current Tick
    doc: Tick the pool price currently lies in.
    type: Timeseries
agent_metrics:
  - symbol: active_liquidity
    name: Position Active Liquidity
    doc: Liquidity in range at the current tick of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: liquidity
    name: Position Liquidity
    doc: Liquidity of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: token_amount
    name: User Token Amount
    doc: Amount of the given token held of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: token, type: Token, optional_name: true}
      - {name: position, type: Option<String>}
  - symbol: net_position
    name: User Position Value
    doc: Value in units of the user numéraire of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: total_fees
    name: Total fees
    doc: Fees earned of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: fees_not_collected
    name: Total fees not collected
    doc: Fees earned but not yet collected of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: token, type: Option<Token>, optional_name: true}
      - {name: position, type: Option<String>}
  - symbol: fees_collected
    name: total fees collected
    doc: Fees already collected of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: token, type: Option<Token>, optional_name: true}
      - {name: position, type: Option<String>}
  - symbol: abs_impermanent_loss
    name: Absolute Impermanent Loss
    doc: Value lost against holding the deposited tokens of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: perc_impermanent_loss
    name: Relative Impermanent Loss
    doc: Impermanent loss as a fraction of the held value of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: static_ptf_value
    name: Static Portfolio Value
    doc: Current value of the deposited tokens had they simply been held of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: permanent_loss
    name: Permanent/Realized Loss
    doc: Loss realised on withdrawal of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: loss_versus_rebalancing
    name: Loss Versus Rebalancing
    doc: Loss against a portfolio rebalanced at market prices of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: total_fees_relative_to_lvr
    name: Total Fees To LVR
    doc: Fees earned divided by the loss versus rebalancing of the named position, or of all the agent's positions when none is named.
    parameters:
      - {name: position, type: Option<String>}
  - symbol: lower_bound_price
    name: Position Lower Bound
    doc: Lower price bound of the range of the named position.
    parameters:
      - {name: position, type: String}
  - symbol: upper_bound_price
    name: Position Relative Upper Bound pct
    doc: Upper price bound of the range of the named position.
    parameters:
      - {name: position, type: String}
)yaml";

}  // namespace vorelm
