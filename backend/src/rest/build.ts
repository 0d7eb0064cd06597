// Turns parsed requests into SQL. Every identifier is looked up in the catalog
// before it is quoted into the text; every value goes in as a bound parameter.
import type { Catalog, Relation, Func } from '../catalog.js';
import { ApiError, type Condition, type Logic, type OrderTerm, type SelectItem } from './parse.js';

export function qi(name: string): string {
  return '"' + name.replace(/"/g, '""') + '"';
}

export class Params {
  values: unknown[] = [];
  add(v: unknown): string {
    this.values.push(v);
    return `$${this.values.length}`;
  }
}

/** Per-path (``, `rel`, `rel.sub`) modifiers taken from the query string. */
export interface Modifiers {
  filters: Map<string, Array<Condition | Logic>>;
  order: Map<string, OrderTerm[]>;
  limit: Map<string, number>;
  offset: Map<string, number>;
}

export function emptyModifiers(): Modifiers {
  return { filters: new Map(), order: new Map(), limit: new Map(), offset: new Map() };
}

/** A readable set of columns: a table/view, or the rows a function returns. */
export interface Source {
  label: string;
  columns: Set<string>;
  relation?: Relation;
}

export function relationSource(rel: Relation): Source {
  return { label: rel.name, columns: new Set(rel.columns.keys()), relation: rel };
}

export function unknownColumn(source: Source, column: string): ApiError {
  return new ApiError(400, '42703', `column ${source.label}.${column} does not exist`);
}

function checkColumn(source: Source, column: string): string {
  if (!source.columns.has(column)) throw unknownColumn(source, column);
  return qi(column);
}

export class Builder {
  private aliasCounter = 0;
  constructor(
    readonly catalog: Catalog,
    readonly params: Params,
    readonly mods: Modifiers,
  ) {}

  nextAlias(): string {
    return `t${this.aliasCounter++}`;
  }

  /** Select-list expressions for `items` over `source` aliased `alias`. */
  selectList(source: Source, alias: string, items: SelectItem[], path: string): { list: string[]; innerConds: string[] } {
    const list: string[] = [];
    const innerConds: string[] = [];
    for (const item of items) {
      if (item.kind === 'star') {
        list.push(`${alias}.*`);
      } else if (item.kind === 'column') {
        let expr = `${alias}.${checkColumn(source, item.name)}`;
        let outName = item.name;
        for (const step of item.jsonPath ?? []) {
          expr = `(${expr} ${step.arrow} ${this.params.add(step.key)})`;
          outName = step.key;
        }
        if (item.cast) expr = `(${expr})::${item.cast}`;
        list.push(`${expr} as ${qi(item.alias ?? outName)}`);
      } else {
        if (!source.relation)
          throw new ApiError(400, 'PGRST200', `Could not find a relationship between '${source.label}' and '${item.name}' in the schema cache`);
        // Modifiers may name an embedded resource by its alias or by its table name.
        const byAlias = path ? `${path}.${item.alias ?? item.name}` : (item.alias ?? item.name);
        const byName = path ? `${path}.${item.name}` : item.name;
        const childPath = [...this.mods.filters.keys(), ...this.mods.order.keys(), ...this.mods.limit.keys(), ...this.mods.offset.keys()].includes(byAlias)
          ? byAlias
          : byName;
        const { expr, toMany } = this.embed(source.relation, alias, item, childPath);
        list.push(`${expr} as ${qi(item.alias ?? item.name)}`);
        if (item.inner) innerConds.push(toMany ? `json_array_length(${expr}) > 0` : `${expr} is not null`);
      }
    }
    if (list.length === 0) list.push(`${alias}.*`);
    return { list, innerConds };
  }

  private embed(parent: Relation, parentAlias: string, item: SelectItem & { kind: 'embed' }, path: string): { expr: string; toMany: boolean } {
    const rel = this.resolveEmbed(parent, item);
    const child = rel.child;
    const alias = this.nextAlias();
    const src = relationSource(child);
    const { list, innerConds } = this.selectList(src, alias, item.items, path);
    const join = rel.childColumns.map((c, i) => `${alias}.${qi(c)} = ${parentAlias}.${qi(rel.parentColumns[i])}`);
    const where = [...join, ...this.whereFor(src, alias, path), ...innerConds];
    const from = `${qi(child.schema)}.${qi(child.name)} ${alias}`;
    if (!rel.toMany) {
      return { expr: `(select row_to_json(x) from (select ${list.join(', ')} from ${from} where ${where.join(' and ')} limit 1) x)`, toMany: false };
    }
    const tail = this.orderLimit(src, alias, path);
    return {
      expr: `(select coalesce(json_agg(x), '[]'::json) from (select ${list.join(', ')} from ${from} where ${where.join(' and ')}${tail}) x)`,
      toMany: true,
    };
  }

  private resolveEmbed(parent: Relation, item: SelectItem & { kind: 'embed' }) {
    type Cand = { child: Relation; parentColumns: string[]; childColumns: string[]; toMany: boolean; fk: string };
    const cands: Cand[] = [];
    for (const fk of this.catalog.foreignKeys) {
      // Parent points at the embedded table (many-to-one): an object.
      if (fk.fromSchema === parent.schema && fk.fromTable === parent.name) {
        const child = this.catalog.relation(fk.toSchema, fk.toTable);
        if (child && (fk.toTable === item.name || (fk.fromColumns.length === 1 && fk.fromColumns[0] === item.name))) {
          cands.push({ child, parentColumns: fk.fromColumns, childColumns: fk.toColumns, toMany: false, fk: fk.name });
        }
      }
      // The embedded table points at the parent: an array, or an object when its key is unique there.
      if (fk.toSchema === parent.schema && fk.toTable === parent.name && fk.fromTable === item.name) {
        const child = this.catalog.relation(fk.fromSchema, fk.fromTable);
        if (child) {
          const same = (k: string[]) => k.length === fk.fromColumns.length && k.every((c) => fk.fromColumns.includes(c));
          const unique = same(child.primaryKey) || child.uniqueKeys.some(same);
          cands.push({ child, parentColumns: fk.toColumns, childColumns: fk.fromColumns, toMany: !unique, fk: fk.name });
        }
      }
    }
    let found = cands;
    for (const hint of item.hints) {
      found = found.filter((c) => c.fk === hint || c.childColumns.includes(hint) || c.parentColumns.includes(hint) || c.child.name === hint);
    }
    if (found.length === 0) {
      throw new ApiError(
        400,
        'PGRST200',
        `Could not find a relationship between '${parent.name}' and '${item.name}' in the schema cache`,
        `Searched for a foreign key relationship between '${parent.name}' and '${item.name}' in the schema '${parent.schema}', but no matches were found.`,
      );
    }
    if (found.length > 1) {
      throw new ApiError(
        300,
        'PGRST201',
        `Could not embed because more than one relationship was found for '${parent.name}' and '${item.name}'`,
        found.map((c) => c.fk).join(', '),
        `Try changing '${item.name}' to one of: ${found.map((c) => `'${item.name}!${c.fk}'`).join(', ')}`,
      );
    }
    return found[0];
  }

  /** WHERE terms for the filters attached to `path`. */
  whereFor(source: Source, alias: string, path: string): string[] {
    return (this.mods.filters.get(path) ?? []).map((f) => this.condition(source, alias, f));
  }

  condition(source: Source, alias: string, f: Condition | Logic): string {
    if (f.kind === 'logic') {
      const inner = f.children.map((c) => this.condition(source, alias, c)).join(f.op === 'and' ? ' and ' : ' or ');
      return f.negate ? `not (${inner})` : `(${inner})`;
    }
    const col = `${alias}.${checkColumn(source, f.column)}`;
    let expr: string;
    const v = f.value;
    switch (f.op) {
      case 'eq':
        expr = `${col} = ${this.params.add(v)}`;
        break;
      case 'neq':
        expr = `${col} <> ${this.params.add(v)}`;
        break;
      case 'gt':
        expr = `${col} > ${this.params.add(v)}`;
        break;
      case 'gte':
        expr = `${col} >= ${this.params.add(v)}`;
        break;
      case 'lt':
        expr = `${col} < ${this.params.add(v)}`;
        break;
      case 'lte':
        expr = `${col} <= ${this.params.add(v)}`;
        break;
      case 'like':
        expr = `${col}::text like ${this.params.add(String(v).replace(/\*/g, '%'))}`;
        break;
      case 'ilike':
        expr = `${col}::text ilike ${this.params.add(String(v).replace(/\*/g, '%'))}`;
        break;
      case 'match':
        expr = `${col}::text ~ ${this.params.add(v)}`;
        break;
      case 'imatch':
        expr = `${col}::text ~* ${this.params.add(v)}`;
        break;
      case 'in':
        expr = (v as string[]).length === 0 ? 'false' : `${col} = any(${this.params.add(v)})`;
        break;
      case 'cs':
        expr = `${col} @> ${this.params.add(v)}`;
        break;
      case 'cd':
        expr = `${col} <@ ${this.params.add(v)}`;
        break;
      case 'ov':
        expr = `${col} && ${this.params.add(v)}`;
        break;
      case 'is': {
        const k = String(v).toLowerCase();
        expr = k === 'not_null' ? `${col} is not null` : `${col} is ${k}`; // k is one of a fixed set
        break;
      }
    }
    return f.negate ? `not (${expr})` : expr;
  }

  orderLimit(source: Source, alias: string, path: string): string {
    let tail = '';
    const order = this.mods.order.get(path);
    if (order?.length) {
      tail +=
        ' order by ' + order.map((o) => `${alias}.${checkColumn(source, o.column)} ${o.desc ? 'desc' : 'asc'}${o.nulls ? ` nulls ${o.nulls}` : ''}`).join(', ');
    }
    const limit = this.mods.limit.get(path);
    if (limit !== undefined) tail += ` limit ${limit}`; // validated integer
    const offset = this.mods.offset.get(path);
    if (offset !== undefined) tail += ` offset ${offset}`;
    return tail;
  }
}

/** The function overload that takes exactly the given named arguments. */
export function pickFunction(fns: Func[], argNames: string[]): Func | undefined {
  return (
    fns.find((f) => {
      const names = new Set(f.args.map((a) => a.name));
      if (!argNames.every((n) => names.has(n))) return false;
      return f.args.every((a) => a.hasDefault || argNames.includes(a.name));
    }) ?? fns.find((f) => f.args.length === 1 && f.args[0].name === '' && /^jsonb?$/.test(f.args[0].type))
  );
}
