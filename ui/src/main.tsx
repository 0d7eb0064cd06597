import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter/wght.css";
import "./styles/theme.css";
import "./styles/base.css";
import { App } from "./App";
import { startWatchdogBeat } from "./desktop";
import { installPageRules } from "./frame/pageRules";
import { applyStoredTheme } from "./theme";

applyStoredTheme();
installPageRules();
startWatchdogBeat();

const root = document.getElementById("root");
if (!root) throw new Error("The page has no #root element.");

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
