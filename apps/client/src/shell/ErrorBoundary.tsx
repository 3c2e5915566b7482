import { Component, type ReactNode } from "react";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import styles from "./ErrorBoundary.module.css";

interface State {
  failed: boolean;
}

/** Replaces the page after any rendering error; the cloud tasks are not affected. */
export class ErrorBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <main className={cx("fatal", styles.fatal)}>
        <h1>Let’s reopen your workspace.</h1>
        <p>Your cloud tasks continue running.</p>
        <Button variant="primary" onClick={() => window.location.reload()}>
          Reload Corvanta
        </Button>
      </main>
    );
  }
}
