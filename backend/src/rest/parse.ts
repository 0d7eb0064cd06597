// Parser for the REST query language: select lists, filters, logic trees and
// ordering. It only produces syntax trees; names are checked against the
// catalog when SQL is built, and values are always bound as parameters.

export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details: string | null = null,
    readonly hint: string | null = null,
  ) {
    super(message);
  }
  body(): Record<string, unknown> {
    return { code: this.code, details: this.details, hint: this.hint, message: this.message };
  }
}

function parseError(what: string, details: string): ApiError {
  return new ApiError(400, 'PGRST100', `"failed to parse ${what}"`, details);
}

// ---------------------------------------------------------------- select list

export type SelectItem =
  | { kind: 'star' }
  | { kind: 'column'; name: string; alias?: string; cast?: string; jsonPath?: Array<{ arrow: '->' | '->>'; key: string }> }
  | { kind: 'embed'; name: string; alias?: string; hints: string[]; inner: boolean; items: SelectItem[] };

const CASTS = new Set([
  'text',
  'int',
  'int2',
  'int4',
  'int8',
  'integer',
  'bigint',
  'smallint',
  'numeric',
  'float4',
  'float8',
  'real',
  'bool',
  'boolean',
  'json',
  'jsonb',
  'uuid',
  'date',
  'timestamptz',
  'timestamp',
  'time',
  'interval',
]);

class Cursor {
  i = 0;
  constructor(
    readonly s: string,
    readonly what: string,
  ) {}
  peek(n = 0): string {
    return this.s[this.i + n] ?? '';
  }
  eof(): boolean {
    return this.i >= this.s.length;
  }
  startsWith(t: string): boolean {
    return this.s.startsWith(t, this.i);
  }
  fail(msg: string): never {
    throw parseError(this.what, `${msg} at position ${this.i} of ${JSON.stringify(this.s)}`);
  }
  expect(t: string): void {
    if (!this.startsWith(t)) this.fail(`expected ${JSON.stringify(t)}`);
    this.i += t.length;
  }
  ident(): string {
    if (this.peek() === '"') {
      let out = '';
      this.i++;
      while (!this.eof() && this.peek() !== '"') {
        if (this.peek() === '\\' && this.i + 1 < this.s.length) this.i++;
        out += this.peek();
        this.i++;
      }
      this.expect('"');
      if (!out) this.fail('empty identifier');
      return out;
    }
    const m = /^[A-Za-z0-9_$\- ]+/.exec(this.s.slice(this.i));
    if (!m) this.fail('expected an identifier');
    this.i += m[0].length;
    return m[0].trim();
  }
}

export function parseSelect(text: string): SelectItem[] {
  const c = new Cursor(text, 'select');
  const items = parseSelectItems(c, 0);
  if (!c.eof()) c.fail('unexpected text');
  return items;
}

function parseSelectItems(c: Cursor, depth: number): SelectItem[] {
  if (depth > 8) c.fail('embedding too deep');
  const items: SelectItem[] = [];
  for (;;) {
    items.push(parseSelectItem(c, depth));
    if (c.peek() === ',') {
      c.i++;
      continue;
    }
    return items;
  }
}

function parseSelectItem(c: Cursor, depth: number): SelectItem {
  if (c.peek() === '*') {
    c.i++;
    return { kind: 'star' };
  }
  let name = c.ident();
  let alias: string | undefined;
  if (c.peek() === ':' && c.peek(1) !== ':') {
    c.i++;
    alias = name;
    name = c.ident();
  }
  const hints: string[] = [];
  let inner = false;
  while (c.peek() === '!') {
    c.i++;
    const h = c.ident();
    if (h === 'inner') inner = true;
    else if (h !== 'left') hints.push(h);
  }
  if (c.peek() === '(') {
    c.i++;
    const items = c.peek() === ')' ? [] : parseSelectItems(c, depth + 1);
    c.expect(')');
    return { kind: 'embed', name, alias, hints, inner, items };
  }
  if (hints.length || inner) c.fail('hint without embedded resource');
  const item: SelectItem & { kind: 'column' } = { kind: 'column', name, alias };
  while (c.startsWith('->')) {
    const arrow = c.startsWith('->>') ? '->>' : '->';
    c.i += arrow.length;
    (item.jsonPath ??= []).push({ arrow, key: c.ident() });
  }
  if (c.startsWith('::')) {
    c.i += 2;
    const t = c.ident().toLowerCase();
    if (!CASTS.has(t)) c.fail(`unsupported cast ${t}`);
    item.cast = t;
  }
  return item;
}

// ---------------------------------------------------------------- filters

export const OPERATORS = ['eq', 'neq', 'gt', 'gte', 'lt', 'lte', 'like', 'ilike', 'in', 'is', 'cs', 'cd', 'ov', 'match', 'imatch'] as const;
export type Operator = (typeof OPERATORS)[number];

export interface Condition {
  kind: 'cond';
  column: string;
  negate: boolean;
  op: Operator;
  value: string | string[];
}
export interface Logic {
  kind: 'logic';
  op: 'and' | 'or';
  negate: boolean;
  children: Array<Condition | Logic>;
}

const IS_VALUES = new Set(['null', 'true', 'false', 'unknown', 'not_null']);

/** Parses the value part `[not.]op.value` of `column=[not.]op.value`. */
export function parseFilter(column: string, text: string): Condition {
  let rest = text;
  let negate = false;
  if (rest.startsWith('not.')) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf('.');
  if (dot < 0) throw parseError(`filter (${text})`, 'expected an operator and a value');
  const op = rest.slice(0, dot) as Operator;
  if (!OPERATORS.includes(op)) throw parseError(`filter (${text})`, `unknown operator ${JSON.stringify(op)}`);
  const raw = rest.slice(dot + 1);
  if (op === 'in') return { kind: 'cond', column, negate, op, value: parseList(raw, text) };
  if (op === 'is' && !IS_VALUES.has(raw.toLowerCase())) {
    throw parseError(`filter (${text})`, 'is expects null, not_null, true, false or unknown');
  }
  return { kind: 'cond', column, negate, op, value: raw };
}

function parseList(raw: string, text: string): string[] {
  if (!raw.startsWith('(') || !raw.endsWith(')')) throw parseError(`filter (${text})`, 'in expects a parenthesised list');
  const body = raw.slice(1, -1);
  const out: string[] = [];
  let i = 0;
  if (body === '') return out;
  for (;;) {
    let v = '';
    if (body[i] === '"') {
      // The client does not escape quotes inside quoted values, so a quote
      // only closes the value when a comma or the end of the list follows.
      i++;
      while (i < body.length && !(body[i] === '"' && (i + 1 === body.length || body[i + 1] === ','))) {
        if (body[i] === '\\' && i + 1 < body.length) i++;
        v += body[i++];
      }
      if (body[i] !== '"') throw parseError(`filter (${text})`, 'unterminated quoted value');
      i++;
    } else {
      while (i < body.length && body[i] !== ',') v += body[i++];
    }
    out.push(v);
    if (i >= body.length) return out;
    if (body[i] !== ',') throw parseError(`filter (${text})`, 'expected a comma in the list');
    i++;
  }
}

/** Parses `(a.eq.1,b.in.(1,2),and(c.gt.1,d.is.null))` of `or=` / `and=`. */
export function parseLogic(op: 'and' | 'or', negate: boolean, text: string): Logic {
  if (!text.startsWith('(') || !text.endsWith(')')) throw parseError(`logic tree (${text})`, 'expected a parenthesised list');
  const children = splitTopLevel(text.slice(1, -1), text).map((part) => parseLogicItem(part, text));
  if (children.length === 0) throw parseError(`logic tree (${text})`, 'empty list');
  return { kind: 'logic', op, negate, children };
}

function parseLogicItem(part: string, whole: string): Condition | Logic {
  let p = part;
  let negate = false;
  if (p.startsWith('not.')) {
    negate = true;
    p = p.slice(4);
  }
  for (const op of ['and', 'or'] as const) {
    if (p.startsWith(op + '(')) return parseLogic(op, negate, p.slice(op.length));
  }
  const m = /^([^.]+)\.(.*)$/s.exec(part);
  if (!m) throw parseError(`logic tree (${whole})`, `expected column.operator.value in ${JSON.stringify(part)}`);
  let column = m[1];
  if (column.startsWith('"') && column.endsWith('"') && column.length > 1) column = column.slice(1, -1);
  const cond = parseFilter(column, m[2]);
  if (typeof cond.value === 'string') cond.value = unquoteValue(cond.value);
  return cond;
}

function splitTopLevel(body: string, whole: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let cur = '';
  for (let i = 0; i < body.length; i++) {
    const ch = body[i];
    if (quoted) {
      if (ch === '\\' && i + 1 < body.length) {
        cur += ch + body[++i];
        continue;
      }
      if (ch === '"') quoted = false;
      cur += ch;
      continue;
    }
    if (ch === '"') quoted = true;
    else if (ch === '(') depth++;
    else if (ch === ')') {
      depth--;
      if (depth < 0) throw parseError(`logic tree (${whole})`, 'unbalanced parentheses');
    } else if (ch === ',' && depth === 0) {
      parts.push(cur);
      cur = '';
      continue;
    }
    cur += ch;
  }
  if (depth !== 0 || quoted) throw parseError(`logic tree (${whole})`, 'unbalanced parentheses or quotes');
  parts.push(cur);
  return parts;
}

/** Unquotes a `"value"` written inside a logic tree. */
export function unquoteValue(v: string): string {
  if (v.length >= 2 && v.startsWith('"') && v.endsWith('"')) return v.slice(1, -1).replace(/\\(.)/g, '$1');
  return v;
}

// ---------------------------------------------------------------- order

export interface OrderTerm {
  column: string;
  desc: boolean;
  nulls?: 'first' | 'last';
}

export function parseOrder(text: string): OrderTerm[] {
  return text.split(',').map((part) => {
    const bits = part.split('.');
    let column = bits.shift() ?? '';
    if (column.startsWith('"') && column.endsWith('"') && column.length > 1) column = column.slice(1, -1);
    if (!column) throw parseError(`order (${text})`, 'missing column');
    const term: OrderTerm = { column, desc: false };
    for (const b of bits) {
      if (b === 'asc') term.desc = false;
      else if (b === 'desc') term.desc = true;
      else if (b === 'nullsfirst') term.nulls = 'first';
      else if (b === 'nullslast') term.nulls = 'last';
      else throw parseError(`order (${text})`, `unexpected ${JSON.stringify(b)}`);
    }
    return term;
  });
}

export function parseNonNegativeInt(name: string, text: string): number {
  if (!/^\d{1,9}$/.test(text)) throw parseError(name, `expected a non-negative integer, got ${JSON.stringify(text)}`);
  return Number(text);
}
