/*
 * Implements SimulationField's accessors, hashing, serialisation and dotted key text over its
 * three-alternative variant. field(), protocol() and agent() read whichever alternative is held.
 * hash_into and the key writers go through those accessors rather than the variant, so the parts
 * they include follow what the accessors return. serialise instead visits each alternative and
 * writes its name and fields by hand.
 */
#include "fields/simulation_field.h"

namespace vorelm {

// Stored forms write these names and the signature these indices (see syntax_tree.cc).
static_assert(alternatives_are<SimulationField>({"BaseField", "ProtocolField", "AgentProtocolField"}));

const DynField& SimulationField::field() const {
  // All three alternatives have a member named field, so one generic lambda returns it for
  // whichever alternative is held, with no branch on the index.
  return std::visit([](const auto& alternative) -> const DynField& { return alternative.field; }, value);
}

const types::IdentifierOrAddr* SimulationField::protocol() const {
  if (const auto* p = std::get_if<ProtocolField>(&value)) return &p->protocol;
  if (const auto* a = std::get_if<AgentProtocolField>(&value)) return &a->protocol;
  return nullptr;
}

const types::Identifier* SimulationField::agent() const {
  if (const auto* a = std::get_if<AgentProtocolField>(&value)) return &a->agent;
  return nullptr;
}

void SimulationField::hash_into(types::HashSink& sink) const {
  // The index is written first, so alternatives that happen to hold equal payloads still feed
  // different bytes into the sink.
  sink.write_index(value.index());
  field().hash_into(sink);
  if (const types::IdentifierOrAddr* key = protocol()) key->hash_into(sink);
  if (const types::Identifier* name = agent()) name->hash_into(sink);
}

void SimulationField::serialise(types::ValueWriter& out) const {
  struct Visitor {
    types::ValueWriter& out;
    void operator()(const BaseField& f) const {
      out.begin_variant(BaseField::kName);
      out.begin_record(1);
      out.field("field");
      f.field.serialise(out);
      out.end_record();
      out.end_variant();
    }
    void operator()(const ProtocolField& f) const {
      out.begin_variant(ProtocolField::kName);
      out.begin_record(2);
      out.field("field");
      f.field.serialise(out);
      out.field("protocol");
      out.text(f.protocol.text());
      out.end_record();
      out.end_variant();
    }
    void operator()(const AgentProtocolField& f) const {
      out.begin_variant(AgentProtocolField::kName);
      out.begin_record(3);
      out.field("field");
      f.field.serialise(out);
      out.field("protocol");
      out.text(f.protocol.text());
      out.field("agent");
      out.text(f.agent.text());
      out.end_record();
      out.end_variant();
    }
  };
  // In each branch, the count given to begin_record (1, 2 or 3) equals the number of out.field
  // calls that follow it. Adding a field to an alternative means changing both together.
  std::visit(Visitor{out}, value);
}

void write_simulation_field_key(const SimulationField& field, const FieldParser& parser, std::string& out) {
  // The agent is written before the protocol. For agent a1, protocol p1 and a parser key K, the
  // result is "a1.p1.K"; a BaseField gives just "K". The function appends and never clears out.
  if (const types::Identifier* agent = field.agent()) {
    out += agent->text();
    out += '.';
  }
  if (const types::IdentifierOrAddr* protocol = field.protocol()) {
    out += protocol->text();
    out += '.';
  }
  parser.write_key(field.field().get(), out);
}

std::string simulation_field_key(const SimulationField& field, const FieldParser& parser) {
  // Starts empty, so the result holds only this field's key.
  std::string out;
  write_simulation_field_key(field, parser, out);
  return out;
}

}  // namespace vorelm
