// Development seed: filled in once the team schema exists.
import type { Gateway } from './gateway.js';

export async function seed(_gateway: Gateway): Promise<void> {
  // Nothing to seed without a schema.
}
