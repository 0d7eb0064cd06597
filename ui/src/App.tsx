import { Opening } from "./Opening";

export function App() {
  return <Opening />;
}
