/*
 * Renders syntax trees as debug strings made of nested name(items) tuples and Name { key: value }
 * records, with strings quoted and escaped. One DebugWriter appends to a single string as it
 * visits each node recursively. expr, condition, statement, identifier, series, window and bound
 * call one another as the tree nests. render creates a writer, runs one entry method and takes the
 * text, and each debug_text overload picks the entry method for its type. Tuple labels come from
 * alternative_name, so each node is labelled by its variant alternative.
 */
#include "language/debug_text.h"

#include <cstdio>

namespace vorelm {

namespace {

// Merges several lambdas into one visitor, so std::visit picks the lambda matching the held
// alternative. Each visit below must cover every alternative or it does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for compilers without deduction for aggregates.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

class DebugWriter {
 public:
  // Moves the buffer out, so each writer is meant to be read once, as render does.
  std::string take() { return std::move(out_); }

  void quoted(std::string_view text) {
    out_ += '"';
    for (char c : text) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\t': out_ += "\\t"; break;
        case '\r': out_ += "\\r"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
            out_ += buffer;
          } else {
            out_ += c;
          }
      }
    }
    out_ += '"';
  }

  // name(items...), each item written by a callable.
  template <class... Items>
  void tuple(std::string_view name, const Items&... items) {
    // The fold calls separate and then each callable in order, giving "name(a, b)"; with no items
    // it gives "name()".
    out_ += name;
    out_ += '(';
    bool first = true;
    ((separate(first), items()), ...);
    out_ += ')';
  }

  // Writes "[a, b]", or "[]" for an empty vector.
  template <class T, class Write>
  void list(const std::vector<T>& values, Write write) {
    out_ += '[';
    bool first = true;
    for (const T& value : values) {
      separate(first);
      write(value);
    }
    out_ += ']';
  }

  void number(const Number& n) { out_ += n.debug_string(); }
  void text(std::string_view s) { out_ += s; }

  void expr(const NumExpr& e) {
    const std::string_view name = alternative_name(e);
    std::visit(
        Overloaded{
            [&](const NumExpr::Literal& n) { tuple(name, [&] { number(n.value); }); },
            [&](const NumExpr::Identifier& n) { tuple(name, [&] { identifier(n.identifier); }); },
            [&](const NumExpr::Add& n) { pair(name, *n.left, *n.right); },
            [&](const NumExpr::Sub& n) { pair(name, *n.left, *n.right); },
            [&](const NumExpr::Mul& n) { pair(name, *n.left, *n.right); },
            [&](const NumExpr::Div& n) { pair(name, *n.left, *n.right); },
            [&](const NumExpr::Pow& n) { pair(name, *n.base, *n.exponent); },
            [&](const NumExpr::Call& n) {
              // A call writes its quoted function name and then its arguments as a list, each
              // argument rendered recursively through expr.
              tuple(name, [&] { quoted(n.name); },
                    [&] { list(n.args, [&](const NumExpr& arg) { expr(arg); }); });
            },
            [&](const NumExpr::Aggregation& n) {
              // An aggregation writes the quoted function name, then the series node, then the
              // window as a record.
              tuple(name, [&] { quoted(n.function); }, [&] { series(*n.series); },
                    [&] { window(n.window); });
            },
        },
        e.value);
  }

  // Comparisons render both sides through pair as number expressions. And, Or and Not recurse into
  // condition instead.
  void condition(const BoolExpr& e) {
    const std::string_view name = alternative_name(e);
    std::visit(
        Overloaded{
            [&](const BoolExpr::Eq& n) { pair(name, n.left, n.right); },
            [&](const BoolExpr::Ne& n) { pair(name, n.left, n.right); },
            [&](const BoolExpr::Lt& n) { pair(name, n.left, n.right); },
            [&](const BoolExpr::Le& n) { pair(name, n.left, n.right); },
            [&](const BoolExpr::Gt& n) { pair(name, n.left, n.right); },
            [&](const BoolExpr::Ge& n) { pair(name, n.left, n.right); },
            [&](const BoolExpr::And& n) {
              tuple(name, [&] { condition(*n.left); }, [&] { condition(*n.right); });
            },
            [&](const BoolExpr::Or& n) {
              tuple(name, [&] { condition(*n.left); }, [&] { condition(*n.right); });
            },
            [&](const BoolExpr::Not& n) { tuple(name, [&] { condition(*n.operand); }); },
            [&](const BoolExpr::Literal& n) { tuple(name, [&] { text(n.value ? "true" : "false"); }); },
        },
        e.value);
  }

  // An IfElse always writes both branches, so an empty else branch shows as "[]".
  void statement(const Statement& s) {
    const std::string_view name = alternative_name(s);
    std::visit(
        Overloaded{
            [&](const Statement::Assign& n) { tuple(name, [&] { quoted(n.name); }, [&] { expr(n.value); }); },
            [&](const Statement::IfElse& n) {
              tuple(name, [&] { condition(n.condition); }, [&] { statements(n.then_branch); },
                    [&] { statements(n.else_branch); });
            },
            [&](const Statement::Return& n) { tuple(name, [&] { expr(n.value); }); },
        },
        s.value);
  }

  void statements(const std::vector<Statement>& list_of) {
    list(list_of, [&](const Statement& s) { statement(s); });
  }

  // Functions are written as a record with braces rather than as a tuple, with arguments as a list
  // of quoted strings.
  void function(const CustomFunction& f) {
    out_ += "CustomFunction { name: ";
    quoted(f.name);
    out_ += ", args: ";
    list(f.args, [&](const std::string& arg) { quoted(arg); });
    out_ += ", statements: ";
    statements(f.statements);
    out_ += " }";
  }

  void identifier(const Identifier& id) {
    const std::string_view name = alternative_name(id);
    std::visit(Overloaded{
                   [&](const Identifier::Unchecked& n) { tuple(name, [&] { raw(n.raw); }); },
                   [&](const Identifier::Field& n) { tuple(name, [&] { field(n.field); }); },
                   [&](const Identifier::Local& n) { tuple(name, [&] { quoted(n.name); }); },
               },
               id.value);
  }

  // Each option becomes a parenthesised pair. The key shows its quoted name only when name()
  // returns one, and otherwise just its alternative name. The value is always shown as a one-item
  // tuple of its quoted text. The position is written in decimal.
  void raw(const RawIdentifier& r) {
    out_ += "RawIdentifier { name: ";
    quoted(r.name);
    out_ += ", options: ";
    list(r.options, [&](const MetricOption& option) {
      out_ += '(';
      if (const std::string* name = option.first.name()) {
        tuple(alternative_name(option.first), [&] { quoted(*name); });
      } else {
        out_ += alternative_name(option.first);
      }
      out_ += ", ";
      tuple(alternative_name(option.second), [&] { quoted(option.second.text()); });
      out_ += ')';
    });
    out_ += ", position: ";
    out_ += std::to_string(r.position);
    out_ += " }";
  }

  // Field values are shown through describe(), while protocol and agent texts are quoted. The
  // record names are the kName constants SimulationField uses when serialising.
  void field(const SimulationField& f) {
    std::visit(Overloaded{
                   [&](const BaseField& b) {
                     out_ += BaseField::kName;
                     out_ += " { field: ";
                     out_ += b.field.describe();
                     out_ += " }";
                   },
                   [&](const ProtocolField& p) {
                     out_ += ProtocolField::kName;
                     out_ += " { field: ";
                     out_ += p.field.describe();
                     out_ += ", protocol: ";
                     quoted(p.protocol.text());
                     out_ += " }";
                   },
                   [&](const AgentProtocolField& a) {
                     out_ += AgentProtocolField::kName;
                     out_ += " { field: ";
                     out_ += a.field.describe();
                     out_ += ", protocol: ";
                     quoted(a.protocol.text());
                     out_ += ", agent: ";
                     quoted(a.agent.text());
                     out_ += " }";
                   },
               },
               f.value);
  }

  // A series is either an identifier or a one-argument call that writes its quoted name and then
  // the identifier.
  void series(const VecExpr& v) {
    const std::string_view name = alternative_name(v);
    std::visit(Overloaded{
                   [&](const VecExpr::Identifier& n) { tuple(name, [&] { identifier(n.identifier); }); },
                   [&](const VecExpr::Call1& n) {
                     tuple(name, [&] { quoted(n.name); }, [&] { identifier(n.argument); });
                   },
               },
               v.value);
  }

  void window(const Window& w) {
    out_ += "Window { begin: ";
    bound(w.begin);
    out_ += ", end: ";
    bound(w.end);
    out_ += " }";
  }

  // LastUpdate and CurrentTime carry no data, so they print only their name, with no parentheses.
  void bound(const BoundExpr& b) {
    const std::string_view name = alternative_name(b);
    std::visit(Overloaded{
                   [&](const BoundExpr::LastUpdate&) { out_ += name; },
                   [&](const BoundExpr::CurrentTime&) { out_ += name; },
                   [&](const BoundExpr::DelayedCurrentTime& n) {
                     tuple(name, [&] { duration(n.duration); });
                   },
                   [&](const BoundExpr::ExactTime& n) { tuple(name, [&] { number(n.time); }); },
               },
               b.value);
  }

  // Prints the count as a decimal integer inside a tuple labelled by the duration's alternative
  // name.
  void duration(const Duration& d) {
    tuple(alternative_name(d), [&] { out_ += std::to_string(d.count()); });
  }

 private:
  // Each tuple or list call keeps its own flag, so ", " goes before every item but the first at
  // each nesting level.
  void separate(bool& first) {
    if (!first) out_ += ", ";
    first = false;
  }

  // Shared by the four arithmetic operators and by power, and by every comparison, which all
  // render as name(left, right).
  void pair(std::string_view name, const NumExpr& left, const NumExpr& right) {
    tuple(name, [&] { expr(left); }, [&] { expr(right); });
  }

  std::string out_;
};

// A fresh writer for each call keeps separate renderings from sharing output.
template <class T, class Write>
std::string render(const T& value, Write write) {
  DebugWriter writer;
  write(writer, value);
  return writer.take();
}

}  // namespace

// Each overload only chooses which DebugWriter method starts the walk.
std::string debug_text(const NumExpr& expr) {
  return render(expr, [](DebugWriter& w, const NumExpr& e) { w.expr(e); });
}
std::string debug_text(const BoolExpr& expr) {
  return render(expr, [](DebugWriter& w, const BoolExpr& e) { w.condition(e); });
}
std::string debug_text(const Statement& statement) {
  return render(statement, [](DebugWriter& w, const Statement& s) { w.statement(s); });
}
std::string debug_text(const CustomFunction& function) {
  return render(function, [](DebugWriter& w, const CustomFunction& f) { w.function(f); });
}
std::string debug_text(const Identifier& identifier) {
  return render(identifier, [](DebugWriter& w, const Identifier& i) { w.identifier(i); });
}
std::string debug_text(const Window& window) {
  return render(window, [](DebugWriter& w, const Window& v) { w.window(v); });
}
std::string debug_text(const BoundExpr& bound) {
  return render(bound, [](DebugWriter& w, const BoundExpr& b) { w.bound(b); });
}
std::string debug_text(const Duration& duration) {
  return render(duration, [](DebugWriter& w, const Duration& d) { w.duration(d); });
}

}  // namespace vorelm
