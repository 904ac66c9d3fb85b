/*
 * Holds the two pool descriptions as raw YAML string literals, which builtin_description reads and
 * validates on first use. Each text gives a name, a token whitelist component, protocol metrics
 * that all have type Timeseries, and agent metrics that carry no type key. Every metric has a
 * symbol, a display name, a doc line and optional parameters. Neither text has a singleton key,
 * unlike the lending descriptions. The yaml delimiter lets the text contain quotes and
 * parentheses. The literal starts right after the opening parenthesis, so the text's first line is
 * the YAML comment. Being extern gives each const variable external linkage, so the header's
 * declarations name these definitions.
 */
#include "fields/protocols/builtin_description_texts.h"

namespace vorelm {

// Spot quotes name a token pair; balances and pool fees take their token by name only.
extern const std::string_view kCurveStableDescription = R"yaml(# A stable-swap pool of any number of tokens.
name: CurveStable
components:
  - Whitelist<Token>
protocol_metrics:
  - symbol: dex_spot_buy
    name: DEX Spot Buy Quote
    doc: Price quoted by the pool for buying the base token of the pair with its quote token.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: dex_spot_sell
    name: DEX Spot Sell Quote
    doc: Price quoted by the pool for selling the base token of the pair for its quote token.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: dex_spot_mid
    name: DEX Spot Mid Quote
    doc: Midpoint of the pool's buy and sell quotes for the pair.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: realised_spot_buy
    name: Realised Spot Buy Quote
    doc: Price obtained by the latest purchases of the base token of the pair.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: realised_spot_sell
    name: Realised Spot Sell Quote
    doc: Price obtained by the latest sales of the base token of the pair.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: realised_spot
    name: Realised Spot
    doc: Price obtained by the latest trades of the pair in either direction.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: virtual_price
    name: Virtual Price
    doc: Value of one pool share in units of the underlying tokens.
    type: Timeseries
  - symbol: balances
    name: Token Balance
    doc: Amount of the given token held by the pool.
    type: Timeseries
    parameters:
      - {name: token, type: Token}
  - symbol: tvl
    name: Pool TVL
    doc: Total value locked in the pool in units of the user numéraire.
    type: Timeseries
  - symbol: pool_fees
    name: Pool Fees
    doc: Fees the pool collected in the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token}
  - symbol: total_fees
    name: Pool Total Fees
    doc: Cumulated pool fees, in the given token or in the user numéraire when none is given.
    type: Timeseries
    parameters:
      - {name: token, type: Option<Token>, optional_name: true}
agent_metrics:
  - symbol: balances
    name: Position Balances
    doc: Amount of the given token the agent owns through its pool share.
    parameters:
      - {name: token, type: Token}
  - symbol: net_position
    name: Position Value
    doc: Value of the agent's pool share in units of the user numéraire.
  - symbol: abs_impermanent_loss
    name: User Absolute Impermanent Loss
    doc: Value lost by providing liquidity compared with holding the deposited tokens.
  - symbol: perc_impermanent_loss
    name: User Relative Impermanent Loss
    doc: Impermanent loss as a fraction of the value of holding the deposited tokens.
  - symbol: static_ptf_value
    name: User Static Portfolio Value
    doc: Current value of the tokens the agent deposited had it simply held them.
  - symbol: total_fees
    name: Position Total Fees
    doc: All fees the agent's position earned, trading fees and CRV rewards together.
  - symbol: crv_fees_not_collected
    name: Uncollected CRV fees
    doc: CRV rewards earned by the position and not yet claimed.
  - symbol: crv_fees_collected
    name: Collected CRV fees
    doc: CRV rewards the position has already claimed.
  - symbol: trading_fees
    name: Trading fees
    doc: Share of the pool's trading fees earned by the position.
)yaml";

// Each variable is constant-initialised from its literal, so it holds its text before any dynamic
// initialisation, such as the cached read, uses it. This text differs from the stable-swap one in
// three ways. Its name is different. It adds price_scale, price_oracle and last_prices, each
// taking an optional-name TokenPair, after virtual_price. It lists net_position before balances
// among the agent metrics. Every other metric is written out again in full, so a change to a
// shared metric has to be made in both literals.
extern const std::string_view kCurveCryptoDescription = R"yaml(# A crypto-swap pool: the stable-swap metrics plus its price scale, oracle and last prices.
name: CurveCrypto
components:
  - Whitelist<Token>
protocol_metrics:
  - symbol: dex_spot_buy
    name: DEX Spot Buy Quote
    doc: Price quoted by the pool for buying the base token of the pair with its quote token.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: dex_spot_sell
    name: DEX Spot Sell Quote
    doc: Price quoted by the pool for selling the base token of the pair for its quote token.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: dex_spot_mid
    name: DEX Spot Mid Quote
    doc: Midpoint of the pool's buy and sell quotes for the pair.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: realised_spot_buy
    name: Realised Spot Buy Quote
    doc: Price obtained by the latest purchases of the base token of the pair.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: realised_spot_sell
    name: Realised Spot Sell Quote
    doc: Price obtained by the latest sales of the base token of the pair.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: realised_spot
    name: Realised Spot
    doc: Price obtained by the latest trades of the pair in either direction.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: virtual_price
    name: Virtual Price
    doc: Value of one pool share in units of the underlying tokens.
    type: Timeseries
  - symbol: price_scale
    name: Price Scale
    doc: Internal price scale the pool concentrates its liquidity around for the pair.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: price_oracle
    name: Price Oracle
    doc: Moving-average price the pool's oracle reports for the pair.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: last_prices
    name: Last Prices
    doc: Price of the pair at the pool's latest trade.
    type: Timeseries
    parameters:
      - {name: pair, type: TokenPair, optional_name: true}
  - symbol: balances
    name: Token Balance
    doc: Amount of the given token held by the pool.
    type: Timeseries
    parameters:
      - {name: token, type: Token}
  - symbol: tvl
    name: Pool TVL
    doc: Total value locked in the pool in units of the user numéraire.
    type: Timeseries
  - symbol: pool_fees
    name: Pool Fees
    doc: Fees the pool collected in the given token.
    type: Timeseries
    parameters:
      - {name: token, type: Token}
  - symbol: total_fees
    name: Pool Total Fees
    doc: Cumulated pool fees, in the given token or in the user numéraire when none is given.
    type: Timeseries
    parameters:
      - {name: token, type: Option<Token>, optional_name: true}
agent_metrics:
  - symbol: net_position
    name: Position Value
    doc: Value of the agent's pool share in units of the user numéraire.
  - symbol: balances
    name: Position Balances
    doc: Amount of the given token the agent owns through its pool share.
    parameters:
      - {name: token, type: Token}
  - symbol: abs_impermanent_loss
    name: User Absolute Impermanent Loss
    doc: Value lost by providing liquidity compared with holding the deposited tokens.
  - symbol: perc_impermanent_loss
    name: User Relative Impermanent Loss
    doc: Impermanent loss as a fraction of the value of holding the deposited tokens.
  - symbol: static_ptf_value
    name: User Static Portfolio Value
    doc: Current value of the tokens the agent deposited had it simply held them.
  - symbol: total_fees
    name: Position Total Fees
    doc: All fees the agent's position earned, trading fees and CRV rewards together.
  - symbol: crv_fees_not_collected
    name: Uncollected CRV fees
    doc: CRV rewards earned by the position and not yet claimed.
  - symbol: crv_fees_collected
    name: Collected CRV fees
    doc: CRV rewards the position has already claimed.
  - symbol: trading_fees
    name: Trading fees
    doc: Share of the pool's trading fees earned by the position.
)yaml";

}  // namespace vorelm
